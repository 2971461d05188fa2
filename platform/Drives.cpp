#include "Drives.h"

#include <QFile>

#include <sys/statvfs.h>
#include <sys/vfs.h>

namespace platform
{

namespace
{
constexpr long kIso9660Magic = 0x9660;
constexpr long kUdfMagic = 0x15013346;
std::optional<int> forced;
} // namespace

void setDriveTypeForTests(std::optional<int> type)
{
    forced = type;
}

int driveType(const QString& path)
{
    if (forced)
        return *forced;
    struct statfs fs {
    };
    const QByteArray p = QFile::encodeName(path.isEmpty() ? QStringLiteral("/") : path);
    if (::statfs(p.constData(), &fs) != 0)
        return kDriveFixed;
    const long type = static_cast<long>(fs.f_type);
    if (type == kIso9660Magic || type == kUdfMagic)
        return kDriveCdRom;
    // A read-only mount (a write-protected stick, a squashfs image) can no more hold the panel's
    // settings, logs and data than a CD.
    struct statvfs vfs {
    };
    if (::statvfs(p.constData(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0)
        return kDriveCdRom;
    return kDriveFixed;
}

quint32 volumeSerial(const QString& path)
{
    struct statvfs vfs {
    };
    const QByteArray p = QFile::encodeName(path.isEmpty() ? QStringLiteral("/") : path);
    if (::statvfs(p.constData(), &vfs) != 0)
        return 0;
    return static_cast<quint32>(vfs.f_fsid & 0xFFFFFFFFu);
}

} // namespace platform
