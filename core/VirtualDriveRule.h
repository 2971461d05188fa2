#pragma once

#include "AssocArray.h"

#include <QString>

namespace core {

// True when the program folder's path holds a character other than ASCII letters, digits and
// ! . _ - ( ) : { } + ~ $ % & / \ (a blank, a Cyrillic letter): servers then reach it through the
// virtual drive.
bool virtualDiskNeededFor(const QString& rootDir);

// The virtual drive is in use when "crdisk" is 2, or 1 with virtualDiskNeeded; any value other than
// 0 and 1 counts as 2. No "crdisk" at all: not in use.
bool virtualDriveInUse(const TAssocArray& settings, bool virtualDiskNeeded);

// Where the drive named by "vdisk" lives: $XDG_RUNTIME_DIR/tavrix/<vdisk>, or /tmp/tavrix-<uid>/<vdisk>
// without a runtime folder. The link there points at the program folder.
QString virtualDrivePath(const QString& vdisk);

// A path written through the drive, turned into the same path under rootDir (compared ignoring case,
// as the drive letter was). Paths outside the drive come back unchanged.
QString mapVirtualDrivePath(const QString& path, const QString& drivePath, const QString& rootDir);

} // namespace core
