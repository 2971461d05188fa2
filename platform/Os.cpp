#include "Os.h"

#include <QSysInfo>

namespace platform {

QString GetSpecialFolderPath(int folder)
{
    switch (folder) {
    case CSIDL_WINDOWS:
        return QStringLiteral("/");
    case CSIDL_SYSTEM:
        return QStringLiteral("/usr/bin");
    case CSIDL_PROGRAM_FILES:
        return QStringLiteral("/usr");
    default:
        return QString();
    }
}

bool DetectVista()
{
    return true;
}

bool IsSupportedWindows()
{
    return true;
}

bool IsWin64()
{
    // Qt names the 64-bit architectures with "64" (x86_64, arm64, ia64, mips64, power64, riscv64)
    // except s390x.
    const QString arch = QSysInfo::currentCpuArchitecture();
    return arch.contains(QLatin1String("64")) || arch == QLatin1String("s390x");
}

} // namespace platform
