#include "Log.h"

#include "Globals.h"
#include "Text.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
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

// Creates the folder and the missing ones above it; the new ones go to the log's owner when one is set.
void makeFolder(const QString& folder)
{
    QStringList missing;
    for (QString f = folder; !f.isEmpty() && f != QLatin1String("/") && !QFileInfo::exists(f); f = QFileInfo(f).path())
        missing.prepend(f);
    QDir().mkpath(folder);
    if (!owner().set)
        return;
    for (const QString& f : std::as_const(missing))
        ::fchownat(AT_FDCWD, QFile::encodeName(f).constData(), owner().uid, owner().gid, AT_SYMLINK_NOFOLLOW);
}

// Never waits: a FIFO in the log's place would hold the panel until a reader came.
constexpr int kOpenFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

int openLog(const QByteArray& native)
{
    if (!owner().set)
        return ::open(native.constData(), kOpenFlags | O_CREAT, 0644);
    // Only a file made here is given away: an existing one, or a link, is appended to as it is.
    int fd = ::open(native.constData(), kOpenFlags | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
    if (fd >= 0) {
        if (::fchown(fd, owner().uid, owner().gid) != 0) {
            // A log the user's panel could not write is worse than a lost line.
            ::unlink(native.constData());
            ::close(fd);
            return -1;
        }
        return fd;
    }
    if (errno != EEXIST)
        return -1;
    return ::open(native.constData(), kOpenFlags);
}

bool appendOnce(const QString& path, const QByteArray& bytes)
{
    const QByteArray native = QFile::encodeName(path);
    int fd = openLog(native);
    if (fd < 0 && errno == ENOENT) {
        // A fresh tree may lack the logs folder: create it rather than lose every line.
        makeFolder(QFileInfo(path).absolutePath());
        fd = openLog(native);
    }
    if (fd < 0)
        return false;
    // One write per line keeps lines whole even when several writers append.
    const ssize_t n = ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size()));
    const bool closed = ::close(fd) == 0;
    return n == bytes.size() && closed;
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
    const QByteArray bytes = line.toUtf8() + kLineEnd;
    for (int attempt = 0; attempt < 11; ++attempt) {
        if (appendOnce(path, bytes))
            return;
        // A tree on read-only media never takes the line (its start copies it first), nor a FIFO
        // without a reader: no waiting.
        if (errno == EROFS || errno == ENXIO)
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
