#include "Drives.h"

#include <QFile>

#include <sys/vfs.h>

namespace platform
{

namespace
{
constexpr long kIso9660Magic = 0x9660;
constexpr long kUdfMagic = 0x15013346;
} // namespace

int driveType(const QString& path)
{
    struct statfs fs {
    };
    const QByteArray p = QFile::encodeName(path.isEmpty() ? QStringLiteral("/") : path);
    if (::statfs(p.constData(), &fs) != 0)
        return kDriveFixed;
    const long type = static_cast<long>(fs.f_type);
    return (type == kIso9660Magic || type == kUdfMagic) ? kDriveCdRom : kDriveFixed;
}

} // namespace platform
