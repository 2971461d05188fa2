#include "VirtualDriveRule.h"

#include "Text.h"

#include <QRegularExpression>

#include <unistd.h>

namespace core {

bool virtualDiskNeededFor(const QString& rootDir)
{
    static const QRegularExpression unusual(QStringLiteral("[^a-zA-Z0-9!._\\-():{}+~$%&/\\\\]"));
    return rootDir.contains(unusual);
}

bool virtualDriveInUse(const TAssocArray& settings, bool virtualDiskNeeded)
{
    if (!settings.IsSet(QStringLiteral("crdisk")))
        return false;
    bool ok = false;
    const int v = trimCtl(settings.GetVar(QStringLiteral("crdisk"))).toInt(&ok);
    if (ok && v == 0)
        return false;
    if (ok && v == 1)
        return virtualDiskNeeded;
    return true;
}

QString virtualDrivePath(const QString& vdisk)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString base =
        runtime.isEmpty() ? QStringLiteral("/tmp/tavrix-%1").arg(::getuid()) : runtime + QStringLiteral("/tavrix");
    return base + QLatin1Char('/') + vdisk;
}

QString mapVirtualDrivePath(const QString& path, const QString& drivePath, const QString& rootDir)
{
    if (drivePath.isEmpty() || !path.startsWith(drivePath, Qt::CaseInsensitive))
        return path;
    const int n = static_cast<int>(drivePath.size());
    if (path.size() > n && path.at(n) != QLatin1Char('/'))
        return path; // a sibling that only shares the prefix ("/run/.../w2")
    return rootDir + path.mid(n);
}

} // namespace core
