#include "RuntimeFolder.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

namespace
{

// Opened without following a link, then checked on what was opened: what is checked is what is used.
bool isOwnPrivateFolder(const QByteArray& path, uid_t uid, QString* why)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *why = errno == ELOOP || errno == ENOTDIR ? QStringLiteral("it is a link or no folder")
                                                  : QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat st{};
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    if (ok && st.st_uid != uid) {
        *why = QStringLiteral("another user (uid %1) owns it").arg(st.st_uid);
        ok = false;
    }
    if (ok && (st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        ok = false;
    }
    ::close(fd);
    return ok;
}

} // namespace

QString preparePrivateRuntimeFolder(const QString& base, QString* notice)
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return {};
    const uid_t uid = ::geteuid();
    const QByteArray path = QFile::encodeName(base + QStringLiteral("/runtime-") + QString::number(uid));
    QString why;
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        why = QString::fromLocal8Bit(std::strerror(errno));
    else if (isOwnPrivateFolder(path, uid, &why)) {
        qputenv("XDG_RUNTIME_DIR", path);
        return QFile::decodeName(path);
    }
    // Not the usual folder: one of its own that nobody else can have made.
    QByteArray fresh = path + "-XXXXXX";
    if (::mkdtemp(fresh.data()) == nullptr) {
        *notice = QStringLiteral("No private runtime folder: %1 cannot be used (%2) and none could be made in %3")
                      .arg(QFile::decodeName(path), why, base);
        return {};
    }
    qputenv("XDG_RUNTIME_DIR", fresh);
    *notice = QStringLiteral("The runtime folder is %1: %2 cannot be used (%3)")
                  .arg(QFile::decodeName(fresh), QFile::decodeName(path), why);
    return QFile::decodeName(fresh);
}

} // namespace platform
