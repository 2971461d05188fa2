#include "HostsFile.h"

#include "core/Text.h"
#include "core/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace servers
{

namespace
{

QString sysError(const QString& what, const QString& path, int err)
{
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(err)));
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// The file itself when path is a symbolic link (/etc/hosts may be one): renaming over the link would
// replace it by a plain file.
QString targetOf(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

std::optional<QByteArray> readBytes(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("%1: %2").arg(path, f.errorString()));
        return std::nullopt;
    }
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        setError(error, QStringLiteral("%1: %2").arg(path, f.errorString()));
        return std::nullopt;
    }
    return bytes;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

// Overwrites the existing file from its first byte and cuts it to the new length.
bool overwriteInPlace(const QString& path, const QByteArray& bytes, QString* error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, sysError(QStringLiteral("cannot open"), path, errno));
        return false;
    }
    const bool ok = writeAll(fd, bytes) && ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    if (!ok)
        setError(error, sysError(QStringLiteral("cannot write"), path, err));
    return ok;
}

enum class Replace { Done, Refused, Failed };

// Writes bytes to a new file beside path (with the mode and, as root, the owner of like) and renames it
// over path. Refused: the rename was not allowed on this file; path is untouched.
Replace replaceByRename(const QString& path, const QByteArray& bytes, const struct stat& like, QString* error)
{
    const QFileInfo fi(path);
    QByteArray name =
        QFile::encodeName(fi.absolutePath() + QStringLiteral("/.") + fi.fileName() + QStringLiteral(".tavrix-XXXXXX"));
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        setError(error, sysError(QStringLiteral("cannot create a temporary file beside"), path, errno));
        return Replace::Failed;
    }
    if (::geteuid() == 0) {
        // The new file keeps the old one's owner; should that fail, root stays the owner.
        [[maybe_unused]] const int chowned = ::fchown(fd, like.st_uid, like.st_gid);
    }
    const bool ok = writeAll(fd, bytes) && ::fchmod(fd, like.st_mode & 07777) == 0 && ::fsync(fd) == 0;
    const int writeErr = errno;
    ::close(fd);
    if (!ok) {
        ::unlink(name.constData());
        setError(error, sysError(QStringLiteral("cannot write a temporary file beside"), path, writeErr));
        return Replace::Failed;
    }
    if (::rename(name.constData(), QFile::encodeName(path).constData()) != 0) {
        const int err = errno;
        ::unlink(name.constData());
        setError(error, sysError(QStringLiteral("cannot replace"), path, err));
        return err == EBUSY || err == EXDEV ? Replace::Refused : Replace::Failed;
    }
    const int dirFd = ::open(QFile::encodeName(fi.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return Replace::Done;
}

// Temporary files of rewrites that were killed before their rename; only ours match the name.
void removeStaleTemporaries(const QString& path)
{
    const QFileInfo fi(path);
    const QString prefix = QStringLiteral(".") + fi.fileName() + QStringLiteral(".tavrix-");
    QDir dir(fi.absolutePath());
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& n : names)
        if (n.startsWith(prefix))
            dir.remove(n);
}

// A backup beside the file means an in-place rewrite did not finish: the file may hold a mix of old and
// new content, the backup holds the whole old content.
bool rollBackUnfinishedRewrite(const QString& target, QString* error)
{
    const QString backup = hostsBackupPath(target);
    struct stat st {
    };
    if (::lstat(QFile::encodeName(backup).constData(), &st) != 0)
        return true;
    const std::optional<QByteArray> old = readBytes(backup, error);
    if (!old)
        return false;
    const std::optional<QByteArray> now = readBytes(target, error);
    if (!now)
        return false;
    if (*now != *old && !overwriteInPlace(target, *old, error))
        return false;
    ::unlink(QFile::encodeName(backup).constData());
    return true;
}

} // namespace

bool hostsFileOpensForWriting(const QString& path)
{
    // No O_CREAT, no O_TRUNC: the test must leave the file exactly as it was, and create none.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

QString hostsBackupPath(const QString& path)
{
    return targetOf(path) + QStringLiteral(".tavrix-backup");
}

std::optional<HostsText> readHostsFile(const QString& path, QString* error)
{
    const QString target = targetOf(path);
    if (!rollBackUnfinishedRewrite(target, error))
        return std::nullopt;
    const std::optional<QByteArray> bytes = readBytes(target, error);
    if (!bytes)
        return std::nullopt;
    HostsText out;
    if (core::detectEncoding(*bytes) == core::TextEncoding::Utf8) {
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        const QString text = utf8.decode(*bytes);
        out.rawBytes = utf8.hasError();
        out.lines = core::splitLines(out.rawBytes ? QString::fromLatin1(*bytes) : text);
    } else {
        out.lines = core::splitLines(core::decodeText(*bytes));
    }
    return out;
}

bool rewriteHostsFile(const QString& path, const QStringList& lines, bool rawBytes, QString* error)
{
    QString text;
    for (const QString& line : lines) {
        text += line;
        text += QLatin1String(core::kLineEnd);
    }
    const QByteArray bytes = rawBytes ? text.toLatin1() : text.toUtf8();
    const QString target = targetOf(path);
    struct stat st {
    };
    if (::stat(QFile::encodeName(target).constData(), &st) != 0) {
        setError(error, sysError(QStringLiteral("cannot read"), target, errno));
        return false;
    }
    // A file the panel may not write stays as it is, even where its folder would allow a rename.
    if (!hostsFileOpensForWriting(target)) {
        setError(error, sysError(QStringLiteral("cannot open for writing"), target, errno));
        return false;
    }
    removeStaleTemporaries(target);
    switch (replaceByRename(target, bytes, st, error)) {
    case Replace::Done:
        return true;
    case Replace::Refused:
        return rewriteHostsFileInPlace(target, bytes, error);
    case Replace::Failed:
        break;
    }
    return false;
}

bool rewriteHostsFileInPlace(const QString& path, const QByteArray& bytes, QString* error)
{
    const QString target = targetOf(path);
    struct stat st {
    };
    if (::stat(QFile::encodeName(target).constData(), &st) != 0) {
        setError(error, sysError(QStringLiteral("cannot read"), target, errno));
        return false;
    }
    const std::optional<QByteArray> old = readBytes(target, error);
    if (!old)
        return false;
    if (*old == bytes)
        return true;
    const QString backup = hostsBackupPath(target);
    if (replaceByRename(backup, *old, st, error) != Replace::Done)
        return false;
    if (!overwriteInPlace(target, bytes, error)) {
        // Put the old content back at once; if even that fails the backup stays for the next reader.
        if (overwriteInPlace(target, *old, nullptr))
            ::unlink(QFile::encodeName(backup).constData());
        return false;
    }
    ::unlink(QFile::encodeName(backup).constData());
    return true;
}

} // namespace servers
