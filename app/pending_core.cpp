#include "pending_core.h"

#include "core/Text.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace pending {

core::TAssocArray& Hash2pid()
{
    static core::TAssocArray t;
    return t;
}

bool RefreshProcessTables(bool, bool, bool)
{
    Hash2pid().Clear();
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QString exe = QFile::symLinkTarget(QStringLiteral("/proc/") + name + QStringLiteral("/exe"));
        if (exe.isEmpty())
            continue;
        if (exe.endsWith(QLatin1String(" (deleted)")))
            exe.chop(10);
        Hash2pid().SetVar(core::Md5Hex(exe.toLower()), name);
    }
    return true;
}

bool KillByPaths(const QStringList&)
{
    return true;
}

bool accessAll(const QString& path)
{
    return ::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0;
}

bool VirtualDiskInUse(int crdisk, bool needed)
{
    return crdisk == 1 ? needed : crdisk != 0;
}

QString VirtualDiskPath(const QString& vdisk)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString base = runtime.isEmpty() ? QStringLiteral("/tmp/tavrix-%1").arg(::getuid())
                                           : runtime + QStringLiteral("/tavrix");
    return base + QLatin1Char('/') + vdisk.toLower();
}

} // namespace pending
