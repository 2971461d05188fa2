#include "VirtualDrive.h"

#include "WebToolConfig.h"

#include "app/general.h"
#include "core/Log.h"
#include "core/VirtualDriveRule.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace servers
{

namespace
{

QString sv(const char* key)
{
    return core::langText(QString::fromLatin1(key));
}

QString vdiskOf(const core::TAssocArray& settings)
{
    return settings.value(QStringLiteral("vdisk"));
}

// The letter becomes a file name: anything but one ASCII letter could name another place.
bool isDriveLetter(const QString& vdisk)
{
    return vdisk.size() == 1 && vdisk.at(0).isLetter() && vdisk.at(0).unicode() < 128;
}

bool existsAt(const QString& path)
{
    struct stat st {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool isOurLink(const QString& link, const QString& rootDir)
{
    const QFileInfo fi(link);
    return fi.isSymLink() && fi.symLinkTarget() == rootDir;
}

// The folder that holds the links. Under /tmp anyone could have made it first, so it must be a real
// folder of ours that nobody else can write.
bool prepareLinkFolder(const QString& dir)
{
    const QByteArray d = QFile::encodeName(dir);
    if (::mkdir(d.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {
    };
    return ::lstat(d.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 022) == 0;
}

void logNotMounted(const QString& vdisk)
{
    core::logLine(sv("sv94") + QLatin1Char(' ') + vdisk + QStringLiteral(": "));
}

} // namespace

bool VirtualDriveRequirementMet(const core::TAssocArray& settings, bool virtualDiskNeeded)
{
    if (!virtualDiskNeeded || core::virtualDriveInUse(settings, true))
        return true;
    core::logLine(sv("sv107"));
    return false;
}

DriveMount MountVirtualDrive(const core::TAssocArray& settings, const QString& rootDir, bool virtualDiskNeeded,
                             int pauseMs)
{
    if (!core::virtualDriveInUse(settings, virtualDiskNeeded))
        return DriveMount::NotInUse;
    core::debugLine(QStringLiteral("Начало процедуры подключения виртуального диска"));
    const QString vdisk = vdiskOf(settings);
    const QString link = core::virtualDrivePath(vdisk);
    const bool ours = isOurLink(link, rootDir);
    if (isDriveLetter(vdisk) && existsAt(link) && !ours) {
        core::logLine(sv("sv91") + QLatin1Char(' ') + vdisk + QStringLiteral(": ") + sv("sv92"));
        return DriveMount::LetterInUse;
    }
    core::logLine(sv("sv93"));
    if (!isDriveLetter(vdisk) || !prepareLinkFolder(QFileInfo(link).absolutePath()) ||
        (!ours && ::symlink(QFile::encodeName(rootDir).constData(), QFile::encodeName(link).constData()) != 0)) {
        logNotMounted(vdisk);
        return DriveMount::Refused;
    }
    const QString probe = link + QStringLiteral("/userdata/init.ini");
    if (!QFileInfo::exists(probe)) {
        for (int i = 0; i < 20; ++i) {
            if (QFileInfo::exists(probe))
                break;
            core::SleepM(pauseMs);
        }
    }
    if (!QFileInfo::exists(probe)) {
        logNotMounted(vdisk);
        RemoveVirtualDrive(settings, rootDir, virtualDiskNeeded);
        return DriveMount::NotVisible;
    }
    core::debugLine(QStringLiteral("Конец процедуры"));
    return DriveMount::Mounted;
}

void RemoveVirtualDrive(const core::TAssocArray& settings, const QString& rootDir, bool virtualDiskNeeded)
{
    if (!core::virtualDriveInUse(settings, virtualDiskNeeded))
        return;
    const QString vdisk = vdiskOf(settings);
    if (!isDriveLetter(vdisk))
        return;
    const QString link = core::virtualDrivePath(vdisk);
    if (isOurLink(link, rootDir))
        ::unlink(QFile::encodeName(link).constData());
}

QString toolsHostFor(const core::TAssocArray& settings)
{
    return webToolAddress(settings.value(QStringLiteral("ip")));
}

bool MountVirtualDrive(TForm4& f)
{
    const core::Globals& g = core::globals();
    if (!mountLetsStartGoOn(MountVirtualDrive(g.Settings, g.RootDir, f.VirtualDiskNeeded)))
        return false;
    f.ToolsHost = toolsHostFor(g.Settings);
    return true;
}

void RemoveVirtualDrive(TForm4& f)
{
    const core::Globals& g = core::globals();
    RemoveVirtualDrive(g.Settings, g.RootDir, f.VirtualDiskNeeded);
}

} // namespace servers
