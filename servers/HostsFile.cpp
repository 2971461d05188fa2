#include "HostsFile.h"

#include "core/Globals.h"
#include "core/Text.h"
#include "core/TextFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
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

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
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

// Overwrites the existing file from its first byte and cuts it to the new length.
bool overwriteInPlace(const QString& path, const QByteArray& bytes, QString* error)
{
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, sysError(QStringLiteral("cannot open"), path, errno));
        return false;
    }
    const bool ok =
        core::writeAll(fd, bytes) && ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    if (!ok)
        setError(error, sysError(QStringLiteral("cannot write"), path, err));
    return ok;
}

// Holds an advisory lock on the hosts file itself from before a read until after the write, so that
// installations sharing the file take turns. A rewrite by rename puts a new file under the name: a
// lock that was granted on the replaced file is dropped and taken again on the current one.
class HostsLock
{
public:
    HostsLock(const QString& target, QString* error)
    {
        const QByteArray name = native(target);
        for (int attempt = 0; attempt < 1000; ++attempt) {
            // Read access is enough for flock; a file the user may only write is opened for writing.
            fd_ = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
            if (fd_ < 0 && errno == EACCES)
                fd_ = ::open(name.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (fd_ < 0) {
                setError(error, sysError(QStringLiteral("cannot open"), target, errno));
                return;
            }
            // The holders are other panels' rewrites of a few milliseconds, so the wait is short.
            int locked;
            do
                locked = ::flock(fd_, LOCK_EX);
            while (locked != 0 && errno == EINTR);
            if (locked != 0) {
                setError(error, sysError(QStringLiteral("cannot lock"), target, errno));
                release();
                return;
            }
            struct stat held {
            }, now{};
            if (::fstat(fd_, &held) == 0 && ::stat(name.constData(), &now) == 0 && held.st_dev == now.st_dev &&
                held.st_ino == now.st_ino)
                return;
            release();
        }
        setError(error, QStringLiteral("cannot lock %1: it is replaced all the time").arg(target));
    }
    ~HostsLock() { release(); }
    HostsLock(const HostsLock&) = delete;
    HostsLock& operator=(const HostsLock&) = delete;

    bool held() const { return fd_ >= 0; }

private:
    void release()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    int fd_ = -1;
};

// Temporary files carry the writer's process id (".hosts.tavrix-<pid>-XXXXXX"), as every whole-file
// write of the panel names them.
QByteArray temporaryTemplate(const QString& path)
{
    return native(core::temporaryPath(QFileInfo(path).absoluteFilePath(), QStringLiteral("XXXXXX")));
}

// Removes the temporary files of path's rewrites that are ours or whose writer no longer runs (a
// rewrite killed before its rename). Another live writer's file is left alone.
void removeStaleTemporaries(const QString& path)
{
    const QFileInfo fi(path);
    core::removeStaleTemporaries(fi.absolutePath(), fi.fileName(), true);
}

enum class Replace { Done, Refused, NoTemporary, Failed };

// Whether the rename itself is flushed to disk (its folder synced). Each flush waits for the file
// system's next journal commit, which on a machine busy writing takes many seconds; a rewrite whose
// rename is lost in a crash leaves the old file, whole, so only a backup that a later in-place write
// relies on needs it.
enum class RenameFlush { Folder, None };

// Writes bytes to a new file beside path with the given mode (as root, with the owner of ownerLike when
// given) and renames it over path. Refused: the rename was not allowed on this file; NoTemporary: the
// folder takes no new file. Both leave path untouched.
Replace replaceByRename(const QString& path, const QByteArray& bytes, mode_t mode, const struct stat* ownerLike,
                        QString* error, RenameFlush renameFlush = RenameFlush::Folder)
{
    QByteArray name = temporaryTemplate(path);
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        setError(error, sysError(QStringLiteral("cannot create a temporary file beside"), path, err));
        return err == EACCES || err == EPERM ? Replace::NoTemporary : Replace::Failed;
    }
    if (ownerLike && ::geteuid() == 0) {
        // The new file keeps the old one's owner; should that fail, root stays the owner.
        [[maybe_unused]] const int chowned = ::fchown(fd, ownerLike->st_uid, ownerLike->st_gid);
    }
    const bool ok = core::writeAll(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    const int writeErr = errno;
    const bool closed = ::close(fd) == 0;
    if (!ok || !closed) {
        ::unlink(name.constData());
        setError(error, sysError(QStringLiteral("cannot write a temporary file beside"), path, ok ? errno : writeErr));
        return Replace::Failed;
    }
    if (::rename(name.constData(), native(path).constData()) != 0) {
        const int err = errno;
        ::unlink(name.constData());
        setError(error, sysError(QStringLiteral("cannot replace"), path, err));
        return err == EBUSY || err == EXDEV ? Replace::Refused : Replace::Failed;
    }
    const int dirFd = renameFlush == RenameFlush::None
                          ? -1
                          : ::open(native(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return Replace::Done;
}

// A backup holds the old content and the content that was being written over it, so that a reader can
// tell a file that our write left half done from one that someone changed since.
const QByteArray kBackupTag = "tavrix hosts backup ";

QByteArray backupBytes(const QByteArray& old, const QByteArray& next)
{
    return kBackupTag + QByteArray::number(old.size()) + ' ' + QByteArray::number(next.size()) + '\n' + old + next;
}

struct Backup {
    QByteArray old;
    QByteArray next;
};

std::optional<Backup> parseBackup(const QByteArray& bytes)
{
    const qsizetype eol = bytes.indexOf('\n');
    if (!bytes.startsWith(kBackupTag) || eol < 0)
        return std::nullopt;
    const QList<QByteArray> sizes = bytes.mid(kBackupTag.size(), eol - kBackupTag.size()).split(' ');
    bool oldOk = false, nextOk = false;
    const qsizetype oldSize = sizes.value(0).toLongLong(&oldOk);
    const qsizetype nextSize = sizes.value(1).toLongLong(&nextOk);
    if (sizes.size() != 2 || !oldOk || !nextOk || oldSize < 0 || nextSize < 0 ||
        bytes.size() - eol - 1 != oldSize + nextSize)
        return std::nullopt;
    return Backup{bytes.mid(eol + 1, oldSize), bytes.mid(eol + 1 + oldSize)};
}

// Whether bytes can be what an in-place write of one of the two contents over the other left when it
// was cut short (a restore included): every byte is the one of either content at its place.
bool leftByOurWrite(const QByteArray& bytes, const Backup& b)
{
    const qsizetype n = bytes.size();
    if (n < qMin(b.old.size(), b.next.size()) || n > qMax(b.old.size(), b.next.size()))
        return false;
    for (qsizetype i = 0; i < n; ++i) {
        const bool fromOld = i < b.old.size() && bytes.at(i) == b.old.at(i);
        const bool fromNext = i < b.next.size() && bytes.at(i) == b.next.at(i);
        if (!fromOld && !fromNext)
            return false;
    }
    return true;
}

QStringList backupPaths(const QString& target)
{
    QStringList out{hostsBackupPath(target)};
    const QString spare = hostsSpareBackupPath(target);
    // The spare lies in the temporary folder, which the servers' users share when root runs the stack: a
    // backup there counts only when this user or the owner of a folder no one else may write made it;
    // another would put its text in the file.
    struct stat st {
    }, folder{};
    const bool trusted =
        ::lstat(native(spare).constData(), &st) != 0 ||
        (S_ISREG(st.st_mode) &&
         (st.st_uid == ::geteuid() ||
          (::stat(native(QFileInfo(spare).path()).constData(), &folder) == 0 && (folder.st_mode & 022) == 0 &&
           folder.st_uid == st.st_uid)));
    if (!spare.isEmpty() && trusted)
        out << spare;
    return out;
}

// The leftovers of killed rewrites: temporary files of the file itself and of both backups.
void removeStaleTemporariesOf(const QString& target)
{
    removeStaleTemporaries(target);
    for (const QString& backup : backupPaths(target))
        removeStaleTemporaries(backup);
}

// A backup means an in-place rewrite did not finish. When the file is what that write left, the old
// content is put back; a file that has been changed since (by another installation or the user) is kept.
bool rollBackUnfinishedRewrite(const QString& target, QString* error)
{
    for (const QString& backup : backupPaths(target)) {
        struct stat st {
        };
        if (::lstat(native(backup).constData(), &st) != 0)
            continue;
        const std::optional<QByteArray> saved = readBytes(backup, error);
        if (!saved)
            return false;
        const std::optional<Backup> b = parseBackup(*saved);
        if (b) {
            const std::optional<QByteArray> now = readBytes(target, error);
            if (!now)
                return false;
            if (*now != b->old && *now != b->next && leftByOurWrite(*now, *b) &&
                !overwriteInPlace(target, b->old, error))
                return false;
        }
        ::unlink(native(backup).constData());
    }
    return true;
}

HostsText decodeHosts(const QByteArray& bytes)
{
    HostsText out;
    if (core::detectEncoding(bytes) == core::TextEncoding::Utf8) {
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        const QString text = utf8.decode(bytes);
        out.rawBytes = utf8.hasError();
        out.lines = core::splitLines(out.rawBytes ? QString::fromLatin1(bytes) : text);
    } else {
        out.lines = core::splitLines(core::decodeText(bytes));
    }
    return out;
}

QByteArray encodeHosts(const QStringList& lines, bool rawBytes)
{
    QString text;
    for (const QString& line : lines) {
        text += line;
        text += QLatin1String(core::kLineEnd);
    }
    return rawBytes ? text.toLatin1() : text.toUtf8();
}

std::optional<HostsText> readLocked(const QString& target, QString* error)
{
    if (!rollBackUnfinishedRewrite(target, error))
        return std::nullopt;
    const std::optional<QByteArray> bytes = readBytes(target, error);
    if (!bytes)
        return std::nullopt;
    return decodeHosts(*bytes);
}

bool inPlaceLocked(const QString& target, const QByteArray& bytes, QString* error)
{
    struct stat st {
    };
    if (::stat(native(target).constData(), &st) != 0) {
        setError(error, sysError(QStringLiteral("cannot read"), target, errno));
        return false;
    }
    const std::optional<QByteArray> old = readBytes(target, error);
    if (!old)
        return false;
    if (*old == bytes)
        return true;
    // The backup is readable by whoever may read the file, so every installation can restore it.
    const mode_t mode = st.st_mode & 0666;
    const QByteArray saved = backupBytes(*old, bytes);
    QString backup = hostsBackupPath(target);
    Replace made = replaceByRename(backup, saved, mode, &st, error);
    if (made == Replace::NoTemporary) {
        // The folder takes no new file (a file the user may write in root's /etc): the panel's own folder.
        backup = hostsSpareBackupPath(target);
        if (backup.isEmpty())
            return false;
        QDir().mkpath(QFileInfo(backup).absolutePath());
        made = replaceByRename(backup, saved, mode, nullptr, error);
    }
    if (made != Replace::Done)
        return false;
    if (!overwriteInPlace(target, bytes, error)) {
        // Put the old content back at once; if even that fails the backup stays for the next reader.
        if (overwriteInPlace(target, *old, nullptr))
            ::unlink(native(backup).constData());
        return false;
    }
    ::unlink(native(backup).constData());
    return true;
}

bool rewriteLocked(const QString& target, const QByteArray& bytes, QString* error)
{
    struct stat st {
    };
    if (::stat(native(target).constData(), &st) != 0) {
        setError(error, sysError(QStringLiteral("cannot read"), target, errno));
        return false;
    }
    // A file the panel may not write stays as it is, even where its folder would allow a rename.
    if (!hostsFileOpensForWriting(target)) {
        setError(error, sysError(QStringLiteral("cannot open for writing"), target, errno));
        return false;
    }
    removeStaleTemporariesOf(target);
    // Content that is already there (a block removed that was not there) is not written again: the
    // flush of a write would wait for the disk for nothing.
    if (const std::optional<QByteArray> now = readBytes(target, nullptr); now && *now == bytes)
        return true;
    switch (replaceByRename(target, bytes, st.st_mode & 07777, &st, error, RenameFlush::None)) {
    case Replace::Done:
        return true;
    case Replace::Refused:
    case Replace::NoTemporary:
        return inPlaceLocked(target, bytes, error);
    case Replace::Failed:
        break;
    }
    return false;
}

} // namespace

bool hostsFileOpensForWriting(const QString& path)
{
    // No O_CREAT, no O_TRUNC: the test must leave the file exactly as it was, and create none.
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

QString hostsBackupPath(const QString& path)
{
    return targetOf(path) + QStringLiteral(".tavrix-backup");
}

QString hostsSpareBackupPath(const QString& path)
{
    const QString root = core::globals().RootDir;
    if (root.isEmpty())
        return {};
    const QString target = targetOf(path);
    // One backup name per hosts file, should the panel be pointed at another one.
    const QByteArray id = QCryptographicHash::hash(native(target), QCryptographicHash::Md5).toHex().left(16);
    return root + QStringLiteral("/userdata/temp/") + QFileInfo(target).fileName() + QLatin1Char('-') +
           QString::fromLatin1(id) + QStringLiteral(".tavrix-backup");
}

std::optional<QByteArray> hostsBackupContent(const QString& path)
{
    for (const QString& backup : backupPaths(targetOf(path))) {
        if (!QFileInfo::exists(backup))
            continue;
        const std::optional<QByteArray> saved = readBytes(backup, nullptr);
        const std::optional<Backup> b = saved ? parseBackup(*saved) : std::nullopt;
        if (b)
            return b->old;
    }
    return std::nullopt;
}

std::optional<HostsText> readHostsFile(const QString& path, QString* error)
{
    const QString target = targetOf(path);
    const HostsLock lock(target, error);
    if (!lock.held())
        return std::nullopt;
    return readLocked(target, error);
}

bool rewriteHostsFile(const QString& path, const QStringList& lines, bool rawBytes, QString* error)
{
    const QString target = targetOf(path);
    const HostsLock lock(target, error);
    return lock.held() && rewriteLocked(target, encodeHosts(lines, rawBytes), error);
}

bool updateHostsFile(const QString& path, const std::function<QStringList(const QStringList&)>& change, QString* error)
{
    const QString target = targetOf(path);
    const HostsLock lock(target, error);
    if (!lock.held())
        return false;
    const std::optional<HostsText> text = readLocked(target, error);
    return text && rewriteLocked(target, encodeHosts(change(text->lines), text->rawBytes), error);
}

bool rewriteHostsFileInPlace(const QString& path, const QByteArray& bytes, QString* error)
{
    const QString target = targetOf(path);
    const HostsLock lock(target, error);
    if (!lock.held())
        return false;
    removeStaleTemporariesOf(target);
    return inPlaceLocked(target, bytes, error);
}

} // namespace servers
