#include "Log.h"
#include "platform/UniqueFd.h"

#include "Globals.h"
#include "Text.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace core {

namespace {

void sliceWait(int slices, qint64 sliceMs)
{
    for (int i = 0; i < slices; ++i) {
        QCoreApplication::processEvents();
        if (sliceMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(sliceMs));
    }
}

struct Owner {
    bool set = false;
    uid_t uid = 0;
    gid_t gid = 0;
};
Owner& owner()
{
    static Owner o;
    return o;
}

// Never waits: a FIFO in the log's place would hold the panel until a reader came.
constexpr int kOpenFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// What one attempt came to: a line that can never be written is not tried again.
enum class Attempt { Written, Retry, Drop };

using Fd = platform::UniqueFd;

// The user's log, opened by root working for that user. Every name from "/" down is opened below the
// one before and never through a link, so the user's links cannot lead root's writes anywhere else; a
// folder of the tree that is missing is made here and given to the user, and the file is only appended
// to when it is an ordinary file with no other name (a hard link to another file is no log).
int openOwnedLog(const QString& rootDir, const QString& path, bool* final, bool fileMayGo = false)
{
    *final = true;
    const QStringList names = QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const qsizetype treeDepth = QDir::cleanPath(rootDir).split(QLatin1Char('/'), Qt::SkipEmptyParts).size();
    Fd dir(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (qsizetype i = 0; dir.fd >= 0 && i + 1 < names.size(); ++i) {
        const QByteArray name = QFile::encodeName(names[i]);
        int next = ::openat(dir.fd, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && i >= treeDepth) {
            // Only below the tree's own folder; made by root, so only a folder owned by root is one of ours.
            if (::mkdirat(dir.fd, name.constData(), 0755) != 0 && errno != EEXIST)
                return -1;
            next = ::openat(dir.fd, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            struct stat st {
            };
            if (next >= 0 && ::fstat(next, &st) == 0 && st.st_uid == ::geteuid() && st.st_uid != owner().uid)
                ::fchownat(next, "", owner().uid, owner().gid, AT_EMPTY_PATH);
        }
        if (next < 0) {
            // A link or a file in a folder's place stays so; a folder that is missing may come back, and
            // so may a file, where fileMayGo says so.
            *final = errno == ENOTDIR || errno == ELOOP;
            struct stat st {
            };
            if (*final && fileMayGo && ::fstatat(dir.fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                !S_ISLNK(st.st_mode))
                *final = false;
            return -1;
        }
        dir.reset(next);
    }
    if (dir.fd < 0)
        return -1;
    const QByteArray file = QFile::encodeName(names.constLast());
    int fd = ::openat(dir.fd, file.constData(), kOpenFlags | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
    if (fd >= 0) {
        if (::fchown(fd, owner().uid, owner().gid) != 0) {
            // A log the user's panel could not write is worse than a lost line.
            ::unlinkat(dir.fd, file.constData(), 0);
            ::close(fd);
            *final = false;
            return -1;
        }
        return fd;
    }
    if (errno != EEXIST) {
        *final = errno == ELOOP || errno == ENXIO || errno == EROFS;
        return -1;
    }
    fd = ::openat(dir.fd, file.constData(), kOpenFlags | O_NOFOLLOW);
    if (fd < 0) {
        *final = errno == ELOOP || errno == ENXIO || errno == EROFS;
        return -1;
    }
    struct stat st {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        ::close(fd);
        return -1;
    }
    *final = false;
    return fd;
}

// Root's own log: walked like a user's, so that no link in the tree leads root's line anywhere else,
// from the tree's real path (the folders above it are root's, or the start refused the tree). A file in
// a folder's place is waited for as in any other log.
int openRootsLog(const QString& path, bool* final)
{
    const QString rootDir = QDir::cleanPath(globals().RootDir);
    const QString real = QFileInfo(rootDir).canonicalFilePath();
    if (real.isEmpty() || !path.startsWith(rootDir + QLatin1Char('/')))
        return openOwnedLog(rootDir, path, final, true);
    return openOwnedLog(real, real + path.mid(rootDir.size()), final, true);
}

Attempt appendOnce(const QString& path, const QByteArray& bytes)
{
    const QByteArray native = QFile::encodeName(path);
    int fd = -1;
    if (owner().set || ::geteuid() == 0) {
        bool final = false;
        fd = owner().set ? openOwnedLog(globals().RootDir, path, &final) : openRootsLog(path, &final);
        if (fd < 0)
            return final ? Attempt::Drop : Attempt::Retry;
    } else {
        fd = ::open(native.constData(), kOpenFlags | O_CREAT, 0644);
        if (fd < 0 && errno == ENOENT) {
            // A fresh tree may lack the logs folder: create it rather than lose every line.
            QDir().mkpath(QFileInfo(path).absolutePath());
            fd = ::open(native.constData(), kOpenFlags | O_CREAT, 0644);
        }
        // A tree on read-only media never takes the line (its start copies it first), nor a FIFO
        // without a reader: no waiting.
        if (fd < 0)
            return errno == EROFS || errno == ENXIO ? Attempt::Drop : Attempt::Retry;
    }
    // One write per line keeps lines whole even when several writers append.
    const ssize_t n = ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size()));
    const bool closed = ::close(fd) == 0;
    return n == bytes.size() && closed ? Attempt::Written : Attempt::Retry;
}

// A line break, or any other control character, in a path or a name the line quotes would start a line
// of somebody else's choosing: they are written as escapes, so every line is the one line its writer made.
QString escapedControls(const QString& line)
{
    const auto isControl = [](char16_t c) {
        return (c < 0x20 && c != u'\t') || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029;
    };
    if (std::none_of(line.cbegin(), line.cend(), [&](QChar c) { return isControl(c.unicode()); }))
        return line;
    QString out;
    out.reserve(line.size() + 8);
    for (const QChar c : line) {
        const char16_t u = c.unicode();
        if (!isControl(u))
            out += c;
        else if (u == u'\n')
            out += QStringLiteral("\\n");
        else if (u == u'\r')
            out += QStringLiteral("\\r");
        else if (u < 0x100)
            out += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        else
            out += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
    }
    return out;
}

} // namespace

QString logFilePath()
{
    return globals().RootDir + QStringLiteral("/userdata/logs/main.log");
}

void Log(const QString& line)
{
    // Before the program folder is known there is no log: the bare path would point at the file
    // system root, which must never get a userdata folder of ours.
    if (globals().RootDir.isEmpty())
        return;
    const QString path = logFilePath();
    const QByteArray bytes = escapedControls(line).toUtf8() + kLineEnd;
    for (int attempt = 0; attempt < 11; ++attempt) {
        const Attempt result = appendOnce(path, bytes);
        if (result != Attempt::Retry)
            return;
        sliceWait(10, 50); // the retry wait writes no "sleeping" line
    }
}

void setLogOwner(uid_t uid, gid_t gid)
{
    owner() = Owner{true, uid, gid};
}

QString stamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

void logLine(const QString& msg)
{
    Log(stamp() + QStringLiteral("  ") + msg);
}

void debugLine(const QString& msg)
{
    if (globals().DebugMode)
        logLine(msg);
}

void SleepS(int pause, int count)
{
    debugLine(QStringLiteral("Спим %1 секунд").arg(pause));
    if (count <= 0)
        return;
    // The division comes first (SleepS(1, 3) sleeps 3 x 333 ms); 64 bits keep a huge pause defined.
    sliceWait(count, static_cast<qint64>(1000 / count) * pause);
}

void SleepM(int pause)
{
    debugLine(QStringLiteral("Спим %1 миллисекунд").arg(pause));
    sliceWait(10, pause / 10);
}

bool DumpMap(const TAssocArray& map, const QString& name)
{
    logLine(QStringLiteral("Дамп переменной ") + name);
    for (int i = 0; i < map.Length(); ++i) {
        const QString key = map.GetKey(i);
        logLine(key + QStringLiteral(" - ") + map.GetVar(key));
    }
    logLine(QStringLiteral("Конец дампа"));
    return true;
}

} // namespace core
