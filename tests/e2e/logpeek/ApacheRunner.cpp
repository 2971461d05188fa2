#include "ApacheRunner.h"

#include "../../support/FreePorts.h"
#include "HttpClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace logpeek_e2e
{

namespace
{

constexpr const char* kHttpd = "/usr/sbin/apache2";

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs argv with stdout and stderr captured; returns the exit code (-1 when it could not run).
int runCaptured(const std::vector<std::string>& argv, std::string* output)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 1);
        dup2(pipeFds[1], 2);
        close(pipeFds[0]);
        close(pipeFds[1]);
        execv(args[0], args.data());
        _exit(127);
    }
    close(pipeFds[1]);
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        output->append(buffer, static_cast<std::size_t>(got));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

int freePort()
{
    return testports::freePortRun(1);
}

ApacheRunner::ApacheRunner()
{
    char pattern[] = "/tmp/logpeek-e2e-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("cannot make a temporary folder");
    root_ = pattern;
    // The server's children run as www-data when the tests run as root: they must reach the files.
    chmod(root_.c_str(), 0755);
    mkdir("htdocs");
    mkdir("run");
    // A name of its own, so that whatever stops "apache2" processes by name leaves this one alone.
    binary_ = path("logpeek-httpd");
    if (symlink(kHttpd, binary_.c_str()) != 0)
        throw std::runtime_error("cannot link the server binary");
}

ApacheRunner::~ApacheRunner()
{
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::string ApacheRunner::mkdir(const std::string& rel) const
{
    const std::string full = path(rel);
    std::filesystem::create_directories(full);
    chmod(full.c_str(), 0755);
    return full;
}

std::string ApacheRunner::writeFile(const std::string& rel, const std::string& bytes, int mode) const
{
    const std::string full = path(rel);
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream(full, std::ios::binary | std::ios::trunc) << bytes;
    chmod(full.c_str(), static_cast<mode_t>(mode));
    return full;
}

void ApacheRunner::appendFile(const std::string& rel, const std::string& bytes) const
{
    const int fd = open(path(rel).c_str(), O_WRONLY | O_APPEND);
    if (fd < 0)
        throw std::runtime_error("cannot append to " + rel);
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    close(fd);
    if (written != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("short append to " + rel);
}

std::string ApacheRunner::errorLog() const
{
    return readAll(path("error.log"));
}

int ApacheRunner::busyWorkers() const
{
    const Response r = request(port_, "GET", "/server-status?auto");
    const std::size_t at = r.body.find("BusyWorkers: ");
    return at == std::string::npos ? -1 : std::atoi(r.body.c_str() + at + 13);
}

int ApacheRunner::writingWorkers() const
{
    const Response r = request(port_, "GET", "/server-status?auto");
    const std::size_t at = r.body.find("Scoreboard: ");
    if (at == std::string::npos)
        return -1;
    const std::size_t end = r.body.find('\n', at);
    const std::string board = r.body.substr(at + 12, end - at - 12);
    return static_cast<int>(std::count(board.begin(), board.end(), 'W'));
}

std::string ApacheRunner::config(const std::string& extraConfig) const
{
    const std::string modules = LOGPEEK_HTTPD_MODULES;
    std::ostringstream c;
    c << "ServerRoot \"" << root_ << "\"\n"
      << "Listen 127.0.0.1:" << port_ << "\n"
      << "LoadModule mpm_event_module " << modules << "/mod_mpm_event.so\n"
      << "LoadModule authz_core_module " << modules << "/mod_authz_core.so\n"
      << "LoadModule status_module " << modules << "/mod_status.so\n"
      << "LoadModule cgi_module " << modules << "/mod_cgi.so\n"
      << "LoadModule logpeek_module " << LOGPEEK_MODULE << "\n";
    if (geteuid() == 0)
        c << "User www-data\nGroup www-data\n";
    c << "ServerName 127.0.0.1\n"
         "ServerTokens Full\n"
         "PidFile \""
      << root_ << "/run/httpd.pid\"\n"
      << "DefaultRuntimeDir \"" << root_ << "/run\"\n"
      << "ErrorLog \"" << root_ << "/error.log\"\n"
      << "LogLevel warn\n"
         // Few threads: a test counts the busy ones.
         "StartServers 1\nServerLimit 2\nThreadsPerChild 8\nMaxRequestWorkers 16\n"
         "MinSpareThreads 2\nMaxSpareThreads 16\n"
         "DocumentRoot \""
      << root_ << "/htdocs\"\n"
      << "<Directory />\n    Require all granted\n</Directory>\n"
         "<Location /server-status>\n    SetHandler server-status\n</Location>\n"
         "<Directory \""
      << root_ << "/htdocs/logs\">\n"
      << "    ViewEnable Enable\n"
         "    Options +ExecCGI\n"
         "    <Files \"run.cgi\">\n        SetHandler cgi-script\n    </Files>\n"
         "</Directory>\n"
         "<Directory \""
      << root_ << "/htdocs/logs/quiet\">\n    ViewEnable DISABLE\n</Directory>\n"
      << "<Directory \"" << root_ << "/htdocs/named\">\n"
      << "    <Files \"all.log\">\n        SetHandler view-all\n    </Files>\n"
         "    <Files \"tail.log\">\n        SetHandler view-tail\n    </Files>\n"
         "</Directory>\n"
      << extraConfig << "\n";
    return c.str();
}

int ApacheRunner::checkConfig(const std::string& extraConfig, std::string* output)
{
    if (port_ == 0)
        port_ = freePort();
    const std::string file = writeFile("check.conf", config(extraConfig));
    return runCaptured({binary_, "-t", "-f", file}, output);
}

bool ApacheRunner::start(const std::string& extraConfig)
{
    // A port found free can be taken before the server binds it: try a few.
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = freePort();
        const std::string file = writeFile("httpd.conf", config(extraConfig));
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            // Its own process group, so stop() can reach every process the server started; and it
            // dies with the test, so a crashed test leaves no server behind.
            setpgid(0, 0);
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(1);
            const int devNull = open("/dev/null", O_RDWR);
            dup2(devNull, 0);
            execl(binary_.c_str(), binary_.c_str(), "-f", file.c_str(), "-DFOREGROUND", static_cast<char*>(nullptr));
            _exit(127);
        }
        setpgid(pid_, pid_);
        if (waitForPort(10000))
            return true;
        stop();
        if (errorLog().find("Address already in use") == std::string::npos)
            break;
    }
    lastError_ = "the server did not start; its log:\n" + errorLog();
    return false;
}

bool ApacheRunner::waitForPort(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        const int fd = connectTo(port_);
        if (fd >= 0) {
            close(fd);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void ApacheRunner::stop()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    // Waited for without reaping: while the leader is a zombie its group id cannot be reused, so the
    // sweep below reaches only what this server started.
    siginfo_t info{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (;;) {
        info.si_pid = 0;
        if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid_)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-pid_, SIGKILL); // a child that outlived its parent
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

} // namespace logpeek_e2e
