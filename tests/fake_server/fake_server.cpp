// fake_server: a tiny stand-in for a server program, for tests only (plain C++, no Qt).
//
//   fake_server [-a ADDR] [-p PORT] [-c N] [-g M] [-i] [-e PROGRAM]...
//
//   -a ADDR    address to listen on (default 127.0.0.1); an address with ':' is IPv6, "::" the IPv6
//              wildcard (dual-stack as the system defaults)
//   -p PORT    TCP port to listen on; 0 lets the system pick one; without -p nothing listens
//   -c N       fork N children (same executable) that share the listening socket
//   -g M       each child forks M grandchildren of its own (same executable, same socket)
//   -i         ignore SIGTERM: only SIGKILL ends it. By default SIGTERM ends the process after it has
//              passed SIGTERM to its own children and reaped them (exit code 0)
//   -e PROGRAM also start PROGRAM (no arguments, SIGTERM at its default) as a child; may be repeated
//   -n         make the process non-dumpable, as one started from a file with capabilities is: its
//              /proc entry (exe link) is closed even to its own user (children inherit it)
//
// Options are first read from the file "<own executable path>.args" when it exists (words separated by
// blanks or line ends), then from the command line, so a copy can stand in for a server whose command
// line the panel fixes: unknown command-line words are ignored with a note on standard error.
// Every listening process accepts connections and closes them at once.
// When the listener, every child and grandchild and every -e program are up, the first process writes
// "ready <port> <pid>" and a line end to standard output (port 0 when nothing listens).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Options {
    std::string addr = "127.0.0.1";
    int port = -1;
    int children = 0;
    int grandchildren = 0;
    bool ignoreTerm = false;
    bool nonDumpable = false;
    std::vector<std::string> programs;
};

volatile sig_atomic_t gTerminate = 0;
std::vector<pid_t> gChildren; // direct children of this process

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fake_server: %s: %s\n", what, std::strerror(errno));
    std::_Exit(2);
}

int toInt(const std::string& s)
{
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end != '\0' || v < 0 || v > 65535) {
        std::fprintf(stderr, "fake_server: bad number \"%s\"\n", s.c_str());
        std::_Exit(2);
    }
    return static_cast<int>(v);
}

void parse(const std::vector<std::string>& words, Options& o, bool strict)
{
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        const bool hasValue = i + 1 < words.size();
        if (w == "-i") {
            o.ignoreTerm = true;
        } else if (w == "-n") {
            o.nonDumpable = true;
        } else if ((w == "-a" || w == "-p" || w == "-c" || w == "-g" || w == "-e") && hasValue) {
            const std::string& v = words[++i];
            if (w == "-a")
                o.addr = v;
            else if (w == "-p")
                o.port = toInt(v);
            else if (w == "-c")
                o.children = toInt(v);
            else if (w == "-g")
                o.grandchildren = toInt(v);
            else
                o.programs.push_back(v);
        } else if (strict) {
            std::fprintf(stderr, "fake_server: bad option \"%s\" in the .args file\n", w.c_str());
            std::_Exit(2);
        } else {
            std::fprintf(stderr, "fake_server: ignoring argument \"%s\"\n", w.c_str());
        }
    }
}

std::string ownExe()
{
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    return std::string(buf, static_cast<size_t>(n));
}

void onTerm(int)
{
    gTerminate = 1;
}

void installSignals(bool ignoreTerm)
{
    struct sigaction sa = {};
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: accept() and pause() must return so the loop sees the request.
    sa.sa_handler = ignoreTerm ? SIG_IGN : onTerm;
    sigaction(SIGTERM, &sa, nullptr);
}

// Ends this process the way a server's master does on SIGTERM: children first, then itself.
[[noreturn]] void shutDown()
{
    for (pid_t c : gChildren)
        ::kill(c, SIGTERM);
    for (pid_t c : gChildren)
        while (::waitpid(c, nullptr, 0) < 0 && errno == EINTR) {
        }
    std::_Exit(0);
}

int listenOn(const Options& o)
{
    const bool v6 = o.addr.find(':') != std::string::npos;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        fail("socket");
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage ss = {};
    socklen_t len = 0;
    if (v6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(static_cast<uint16_t>(o.port));
        if (::inet_pton(AF_INET6, o.addr.c_str(), &a->sin6_addr) != 1)
            fail("bad IPv6 address");
        len = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&ss);
        a->sin_family = AF_INET;
        a->sin_port = htons(static_cast<uint16_t>(o.port));
        if (::inet_pton(AF_INET, o.addr.c_str(), &a->sin_addr) != 1)
            fail("bad IPv4 address");
        len = sizeof *a;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0)
        fail("bind");
    if (::listen(fd, 64) != 0)
        fail("listen");
    return fd;
}

int boundPort(int fd)
{
    sockaddr_storage ss = {};
    socklen_t len = sizeof ss;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0)
        fail("getsockname");
    if (ss.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
}

[[noreturn]] void serve(int listenFd)
{
    for (;;) {
        if (gTerminate)
            shutDown();
        if (listenFd < 0) {
            ::pause();
            continue;
        }
        const int c = ::accept(listenFd, nullptr, nullptr);
        if (c >= 0)
            ::close(c);
    }
}

// One byte on the ready pipe per descendant that has set itself up.
void tellReady(int readyFd)
{
    const char b = 1;
    while (::write(readyFd, &b, 1) < 0 && errno == EINTR) {
    }
}

pid_t forkWorker(int listenFd, int readyFd, int grandchildren, bool ignoreTerm)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        fail("fork");
    if (pid > 0)
        return pid;
    gChildren.clear();
    installSignals(ignoreTerm);
    for (int i = 0; i < grandchildren; ++i)
        gChildren.push_back(forkWorker(listenFd, readyFd, 0, ignoreTerm));
    tellReady(readyFd);
    ::close(readyFd);
    serve(listenFd);
}

// Waits until the exec of a started program has replaced our image in the child.
void waitForExec(pid_t pid, const std::string& self)
{
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    for (int i = 0; i < 5000; ++i) {
        char buf[4096];
        const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
        if (n > 0 && std::string(buf, static_cast<size_t>(n)) != self)
            return;
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return; // exec failed and the child is gone
        const timespec ms = {0, 1000000};
        ::nanosleep(&ms, nullptr);
    }
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    const std::string self = ownExe();
    if (!self.empty()) {
        std::ifstream in(self + ".args");
        std::vector<std::string> words;
        for (std::string w; in >> w;)
            words.push_back(w);
        parse(words, o, true);
    }
    parse(std::vector<std::string>(argv + 1, argv + argc), o, false);

    if (o.nonDumpable && ::prctl(PR_SET_DUMPABLE, 0) != 0)
        fail("prctl");
    installSignals(o.ignoreTerm);
    const int listenFd = o.port >= 0 ? listenOn(o) : -1;
    const int port = listenFd >= 0 ? boundPort(listenFd) : 0;

    int ready[2];
    if (::pipe(ready) != 0)
        fail("pipe");
    for (int i = 0; i < o.children; ++i)
        gChildren.push_back(forkWorker(listenFd, ready[1], o.grandchildren, o.ignoreTerm));
    ::close(ready[1]);
    const int expected = o.children * (1 + o.grandchildren);
    for (int got = 0; got < expected;) {
        char buf[64];
        const ssize_t n = ::read(ready[0], buf, sizeof buf);
        if (n > 0)
            got += static_cast<int>(n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(ready[0]);

    for (const std::string& prog : o.programs) {
        const pid_t pid = ::fork();
        if (pid < 0)
            fail("fork");
        if (pid == 0) {
            if (listenFd >= 0)
                ::close(listenFd);
            signal(SIGTERM, SIG_DFL);
            // Its own "ready" line must not be taken for ours.
            const int devnull = ::open("/dev/null", O_WRONLY);
            if (devnull >= 0)
                ::dup2(devnull, STDOUT_FILENO);
            ::execl(prog.c_str(), prog.c_str(), static_cast<char*>(nullptr));
            std::fprintf(stderr, "fake_server: cannot run %s: %s\n", prog.c_str(), std::strerror(errno));
            std::_Exit(127);
        }
        gChildren.push_back(pid);
        waitForExec(pid, self);
    }

    std::printf("ready %d %d\n", port, static_cast<int>(::getpid()));
    std::fflush(stdout);
    serve(listenFd);
}
