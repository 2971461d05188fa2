#include "OpenedFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform
{

namespace
{

// The descriptor the started program finds its file on: /dev/fd/3 for the shell.
constexpr int kFileFd = 3;
constexpr int kReportFd = 4;

bool writeAll(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

size_t readAll(int fd, void* data, size_t size)
{
    char* p = static_cast<char*>(data);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, p + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    return got;
}

// In the started child: only async-signal-safe calls from here on. The program itself reports its
// pid and, when it could not be started, the cause; the pipe ends with the start.
[[noreturn]] void runChild(int fd, int report, char* const* argv, bool script)
{
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild != 0) {
        // The middle process goes at once, so the program is nobody's child to reap.
        if (grandchild < 0) {
            const int err = errno;
            const pid_t none = -1;
            writeAll(report, &none, sizeof none);
            writeAll(report, &err, sizeof err);
        }
        ::_exit(0);
    }
    const pid_t self = ::getpid();
    writeAll(report, &self, sizeof self);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    const int null = ::open("/dev/null", O_RDWR);
    // The file and the report pipe go to fixed numbers above the standard three.
    const int file = ::fcntl(fd, F_DUPFD, 10);
    const int rep = ::fcntl(report, F_DUPFD_CLOEXEC, 10);
    int err = 0;
    int out = rep >= 0 ? rep : report;
    if (null < 0 || file < 0 || rep < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0 ||
        ::dup2(file, kFileFd) < 0 || ::dup3(rep, kReportFd, O_CLOEXEC) < 0)
        err = errno;
    if (err == 0) {
        out = kReportFd;
        // Nothing else of the panel goes along.
        ::syscall(SYS_close_range, kReportFd + 1, ~0U, 0);
        if (script)
            ::execve("/bin/sh", argv, environ);
        else
            ::fexecve(kFileFd, argv, environ);
        err = errno;
    }
    writeAll(out, &err, sizeof err);
    ::_exit(127);
}

} // namespace

qint64 startOpenedFile(int fd, const QStringList& argv, bool script, QString* error)
{
    // Everything the child needs is made before the fork.
    QList<QByteArray> words;
    if (script) {
        // "." reads the script from the opened file; the name stays the script's $0.
        words << QByteArrayLiteral("/bin/sh") << QByteArrayLiteral("-c") << QByteArrayLiteral(". /dev/fd/3");
    }
    for (const QString& a : argv)
        words << QFile::encodeName(a);
    std::vector<char*> args;
    for (QByteArray& w : words)
        args.push_back(w.data());
    args.push_back(nullptr);

    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        runChild(fd, pipe[1], args.data(), script);
    }
    const int forkErr = errno;
    ::close(pipe[1]);
    if (child < 0) {
        ::close(pipe[0]);
        *error = QString::fromLocal8Bit(std::strerror(forkErr));
        return -1;
    }
    pid_t pid = -1;
    int err = 0;
    const bool gotPid = readAll(pipe[0], &pid, sizeof pid) == sizeof pid;
    // Nothing more than the pid before the end of the pipe: the program was started.
    const bool failed = readAll(pipe[0], &err, sizeof err) == sizeof err;
    ::close(pipe[0]);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (!gotPid || failed || pid <= 0) {
        *error = QString::fromLocal8Bit(std::strerror(failed ? err : ECHILD));
        return -1;
    }
    return pid;
}

} // namespace platform
