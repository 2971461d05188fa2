#pragma once
// TEMPORARY: stand-ins for core services that are being built on other branches (process registry,
// access check, virtual-drive rule). Removed once those land.

#include "core/AssocArray.h"

#include <QString>
#include <QStringList>

namespace pending {
bool RefreshProcessTables(bool withPorts, bool loopbackForAll, bool acceptAnyAddress);
bool KillByPaths(const QStringList& paths);
core::TAssocArray& Hash2pid();
bool accessAll(const QString& path);
bool VirtualDiskInUse(int crdisk, bool virtualDiskNeeded);
QString VirtualDiskPath(const QString& vdisk);
} // namespace pending
