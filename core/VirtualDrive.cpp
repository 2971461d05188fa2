#include "VirtualDrive.h"

#include <QDir>

#include <unistd.h>

namespace core
{

bool VirtualDiskInUse(int crdisk, bool virtualDiskNeeded)
{
    if (crdisk == 0)
        return false;
    if (crdisk == 1)
        return virtualDiskNeeded;
    return true;
}

QString VirtualDiskBase()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return QDir::cleanPath(runtime) + QStringLiteral("/tavrix");
    return QStringLiteral("/tmp/tavrix-%1").arg(::getuid());
}

QString VirtualDiskPath(const QString& vdisk)
{
    return VirtualDiskBase() + QLatin1Char('/') + vdisk.toLower();
}

} // namespace core
