#include "Profiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

QString initIniPath(const QString& rootDir)
{
    return rootDir + QStringLiteral("/userdata/init.ini");
}

QString profilesDir(const QString& rootDir)
{
    return rootDir + QStringLiteral("/userdata/profiles");
}

QString profileIniPath(const QString& rootDir, const QString& profile)
{
    return profilesDir(rootDir) + QLatin1Char('/') + profile + QStringLiteral(".ini");
}

QString listFilePath(const QString& rootDir, const QString& profile, ListFile kind)
{
    return profilesDir(rootDir) + QLatin1Char('/') + profile + QLatin1String(listFileSpec(kind).ending);
}

QString defaultProfilePath(const QString& rootDir)
{
    return rootDir + QStringLiteral("/modules/system/confsetup.txt");
}

QString profileNameOf(const QString& fileName)
{
    QString name = fileName;
    return name.remove(QStringLiteral(".ini"), Qt::CaseInsensitive);
}

QStringList listProfiles(const QString& rootDir)
{
    QStringList names;
    const QFileInfoList files = QDir(profilesDir(rootDir)).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo& f : files)
        if (f.fileName().endsWith(QStringLiteral(".ini"), Qt::CaseInsensitive))
            names << profileNameOf(f.fileName());
    // Ties (names that differ only in case) in a fixed order, so the list does not depend on the disk.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

QStringList secretFiles(const QString& rootDir)
{
    QStringList out;
    if (QFileInfo(initIniPath(rootDir)).isFile())
        out << initIniPath(rootDir);
    const QLatin1String ftpUsers(listFileSpec(ListFile::FtpUsers).ending);
    const QFileInfoList files = QDir(profilesDir(rootDir)).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo& f : files)
        if (f.fileName().endsWith(QStringLiteral(".ini"), Qt::CaseInsensitive) || f.fileName().endsWith(ftpUsers))
            out << f.filePath();
    return out;
}

QList<NarrowedFile> narrowSecretFiles(const QString& rootDir)
{
    QList<NarrowedFile> out;
    for (const QString& path : secretFiles(rootDir)) {
        // Changed through the opened file: the mode set is the one of the file whose mode was read. A
        // link, or a file with a second name, may be another file of the system (root narrowing it would
        // close /etc/passwd): only the tree's own ordinary file is touched, and only its group's and
        // others' bits (a set-user bit stays).
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
        struct stat st {
        };
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || (st.st_mode & 077) == 0) {
            if (fd >= 0)
                ::close(fd);
            continue; // a file the panel cannot open is one it cannot read either: left to its owner
        }
        NarrowedFile n{path, st.st_mode & 07777u, st.st_mode & 07700u, {}};
        if (::fchmod(fd, n.newMode) != 0) {
            n.error = QString::fromLocal8Bit(std::strerror(errno));
            n.newMode = n.oldMode;
        }
        ::close(fd);
        out << n;
    }
    return out;
}

} // namespace core
