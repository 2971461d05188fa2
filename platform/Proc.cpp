#include "Proc.h"

#include <QFile>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr unsigned kPfKthread = 0x00200000; // task flag of kernel threads (linux/sched.h)
constexpr char kDeleted[] = " (deleted)";

struct StatFields {
    bool ok = false;
    char state = 0;
    qint64 ppid = 0;
    unsigned flags = 0;
    quint64 startTime = 0;
    QString comm;
};

// Reads a small /proc file at dirfd/rel in one go (they are generated whole on read).
ssize_t readSmall(int dirfd, const char* rel, char* buf, size_t size)
{
    const int fd = ::openat(dirfd, rel, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const ssize_t n = ::read(fd, buf, size - 1);
    ::close(fd);
    if (n >= 0)
        buf[n] = '\0';
    return n;
}

// "pid (comm) S ppid ...": comm may hold blanks and parentheses, so the fields start after the last ')'.
StatFields parseStat(const char* text)
{
    StatFields f;
    const char* open = std::strchr(text, '(');
    const char* close = std::strrchr(text, ')');
    if (!open || !close || close < open)
        return f;
    f.comm = QString::fromUtf8(open + 1, static_cast<int>(close - open - 1));
    const char* p = close + 1;
    // Fields after comm, counted from 0: state, ppid, ..., flags (6), ..., starttime (19).
    for (int field = 0; field <= 19; ++field) {
        while (*p == ' ')
            ++p;
        if (!*p)
            return f;
        char* end = nullptr;
        if (field == 0) {
            f.state = *p;
            end = const_cast<char*>(p + 1);
        } else {
            const unsigned long long v = std::strtoull(p, &end, 10);
            if (field == 1)
                f.ppid = static_cast<qint64>(v);
            else if (field == 6)
                f.flags = static_cast<unsigned>(v);
            else if (field == 19)
                f.startTime = v;
        }
        while (*end && *end != ' ')
            ++end;
        p = end;
    }
    f.ok = true;
    return f;
}

QString exeFromLink(const char* buf, ssize_t n)
{
    if (n <= 0)
        return {};
    const size_t dl = sizeof kDeleted - 1;
    if (static_cast<size_t>(n) > dl && std::memcmp(buf + n - dl, kDeleted, dl) == 0)
        n -= static_cast<ssize_t>(dl);
    return QString::fromUtf8(buf, static_cast<int>(n));
}

QString baseName(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool allDigits(const char* s)
{
    if (!*s)
        return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9')
            return false;
    return true;
}

bool readEntry(int rootfd, const char* pidText, ProcEntry& e)
{
    char rel[64];
    char buf[4096];
    std::snprintf(rel, sizeof rel, "%s/stat", pidText);
    if (readSmall(rootfd, rel, buf, sizeof buf) <= 0)
        return false;
    const StatFields st = parseStat(buf);
    if (!st.ok || st.state == 'Z' || st.state == 'X')
        return false;
    e.pid = std::strtoll(pidText, nullptr, 10);
    e.ppid = st.ppid;
    e.startTime = st.startTime;
    e.kernelThread = (st.flags & kPfKthread) != 0;
    if (!e.kernelThread) {
        std::snprintf(rel, sizeof rel, "%s/exe", pidText);
        e.exePath = exeFromLink(buf, ::readlinkat(rootfd, rel, buf, sizeof buf));
    }
    e.name = e.exePath.isEmpty() ? st.comm : baseName(e.exePath);
    return true;
}

int openRoot(const QString& root)
{
    return ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

} // namespace

ProcSnapshot processSnapshot(const QString& root)
{
    ProcSnapshot out;
    const int rootfd = openRoot(root);
    if (rootfd < 0)
        return out;
    DIR* dir = ::fdopendir(::dup(rootfd));
    if (dir) {
        while (const dirent* de = ::readdir(dir)) {
            if (!allDigits(de->d_name))
                continue;
            ProcEntry e;
            if (readEntry(rootfd, de->d_name, e))
                out.push_back(std::move(e));
        }
        ::closedir(dir);
    }
    ::close(rootfd);
    std::sort(out.begin(), out.end(), [](const ProcEntry& a, const ProcEntry& b) { return a.pid < b.pid; });
    return out;
}

QString readExeLink(const QString& root, qint64 pid)
{
    char buf[4096];
    const QByteArray link = QFile::encodeName(root) + '/' + QByteArray::number(pid) + "/exe";
    return exeFromLink(buf, ::readlink(link.constData(), buf, sizeof buf));
}

bool terminateProcess(qint64 pid, quint64 startTime)
{
    if (pid <= 0)
        return false;
    // A pidfd pins the process: once the start time checks out, the signal cannot reach a newcomer.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    char rel[64];
    char buf[4096];
    std::snprintf(rel, sizeof rel, "/proc/%lld/stat", static_cast<long long>(pid));
    const StatFields st = readSmall(AT_FDCWD, rel, buf, sizeof buf) > 0 ? parseStat(buf) : StatFields();
    bool sent = false;
    if (st.ok && st.startTime == startTime) {
        if (pidfd >= 0)
            sent = ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0;
        else
            sent = ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
    }
    if (pidfd >= 0)
        ::close(pidfd);
    return sent;
}

} // namespace platform
