#pragma once

#include <QString>

namespace core
{

// Whether the profile serves the tree through the virtual drive: always with crdisk 2 (and any value
// other than 0 and 1), with crdisk 1 only when the program folder's path needs it. Every part that
// asks this question uses this one rule.
bool VirtualDiskInUse(int crdisk, bool virtualDiskNeeded);

// The folder of the drive links: $XDG_RUNTIME_DIR/tavrix, or /tmp/tavrix-<uid> without a runtime dir.
QString VirtualDiskBase();

// Path of the virtual drive named by the setting vdisk: a symlink to the program folder inside
// VirtualDiskBase(), named by the letter in lower case.
QString VirtualDiskPath(const QString& vdisk);

} // namespace core
