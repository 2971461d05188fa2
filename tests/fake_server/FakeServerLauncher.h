#pragma once
// Starts copies of the fake server (see fake_server.cpp) from tests and makes sure that everything
// started is killed and reaped again. The test process becomes a child subreaper, so workers whose
// parent was killed come back to it and can be reaped too.

#include "platform/Proc.h"
#include "support/FreePorts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace fakeserver
{

inline QString binary()
{
    return QStringLiteral(TAVRIX_FAKE_SERVER);
}

// A real copy (never a link): the copy's own path and hash are what the panel sees.
inline QString install(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    if (!QFile::copy(binary(), path))
        return {};
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return path;
}

// A port that nothing listens on right now (the system's pick for port 0 on 127.0.0.1).
inline int freePort()
{
    return testports::freePortRun(1);
}

// Alive and not a zombie.
inline bool running(qint64 pid)
{
    for (const platform::ProcEntry& e : platform::processSnapshot())
        if (e.pid == pid)
            return true;
    return false;
}

inline platform::ProcSnapshot descendantsOf(qint64 pid)
{
    const platform::ProcSnapshot all = platform::processSnapshot();
    platform::ProcSnapshot out;
    QList<qint64> parents{pid};
    for (int i = 0; i < parents.size(); ++i)
        for (const platform::ProcEntry& e : all)
            if (e.ppid == parents.at(i)) {
                out.push_back(e);
                parents.append(e.pid);
            }
    return out;
}

class Process
{
public:
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() { stop(); }

    // Runs exe with args and waits (10 s at most) for its "ready" line. False when it did not come.
    // argv0, when given, is the program name the process is told instead of exe.
    bool start(const QString& exe, const QStringList& args = {}, const QString& argv0 = {})
    {
        static const bool subreaper = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
        (void)subreaper;
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return false;
        const std::string path = exe.toStdString();
        std::vector<std::string> words{argv0.isEmpty() ? path : argv0.toStdString()};
        for (const QString& a : args)
            words.push_back(a.toStdString());
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
        pid_t pid = 0;
        const int rc = ::posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            return false;
        }
        pid_ = pid;
        std::string line;
        char c;
        pollfd p{out[0], POLLIN, 0};
        while (line.find('\n') == std::string::npos && ::poll(&p, 1, 10000) > 0 && ::read(out[0], &c, 1) == 1)
            line += c;
        ::close(out[0]);
        int port = -1;
        long readyPid = 0;
        if (std::sscanf(line.c_str(), "ready %d %ld", &port, &readyPid) != 2 || readyPid != pid_)
            return false;
        port_ = port;
        remember();
        return true;
    }

    qint64 pid() const { return pid_; }
    int port() const { return port_; }
    // Every descendant seen so far (they are recorded at start and whenever asked).
    const platform::ProcSnapshot& descendants()
    {
        remember();
        return seen_;
    }

    // SIGKILL to the process and all its descendants, then reap them all (also after the code under
    // test has killed some of them: an unreaped child keeps its pid).
    void stop()
    {
        if (pid_ <= 0)
            return;
        remember();
        if (!reaped_)
            ::kill(static_cast<pid_t>(pid_), SIGKILL); // our unreaped child: its pid cannot be reused
        for (const platform::ProcEntry& e : seen_)
            platform::terminateProcess(e.pid, e.startTime);
        if (!reaped_)
            while (::waitpid(static_cast<pid_t>(pid_), nullptr, 0) < 0 && errno == EINTR) {
            }
        // Orphaned workers come back to us (the subreaper) once their parent is gone.
        for (const platform::ProcEntry& e : seen_)
            for (int i = 0; i < 500; ++i) {
                const pid_t r = ::waitpid(static_cast<pid_t>(e.pid), nullptr, WNOHANG);
                if (r == e.pid || (r < 0 && errno == ECHILD && !running(e.pid)))
                    break;
                ::usleep(10000);
            }
        pid_ = 0;
        reaped_ = false;
        seen_.clear();
    }

    // Waits for the process to end by itself and returns its wait status; stop() then only cleans up
    // what is left below it.
    int wait()
    {
        remember();
        int status = -1;
        while (::waitpid(static_cast<pid_t>(pid_), &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        return status;
    }

private:
    void remember()
    {
        if (pid_ <= 0)
            return;
        for (const platform::ProcEntry& e : descendantsOf(pid_)) {
            bool known = false;
            for (const platform::ProcEntry& s : seen_)
                known = known || (s.pid == e.pid && s.startTime == e.startTime);
            if (!known)
                seen_.push_back(e);
        }
    }

    qint64 pid_ = 0;
    bool reaped_ = false;
    int port_ = -1;
    platform::ProcSnapshot seen_;
};

} // namespace fakeserver
