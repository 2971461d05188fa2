// A refresh of the process and port tables against "ss -tanp" listing the same TCP sockets with their
// processes, in one run on this machine. Target: the refresh within 1.5x of ss.
//
// For a table worth reading, the run first starts 10 copies of the test fake server with 4 workers each
// (found through $TAVRIX_FAKE_SERVER, else ../tests/fake_server/fake_server beside this program) and
// holds 200 loopback connections open; everything is ended again at the end.
// Build without sanitizers for figures:
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build/bench
//   build/bench/bench/bench_processregistry --benchmark_repetitions=5
#include "core/Globals.h"
#include "core/IPHelper.h"
#include "core/ProcessRegistry.h"
#include "platform/Sockets.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

pid_t spawn(const std::vector<std::string>& words, bool quiet)
{
    std::vector<char*> argv;
    for (const std::string& w : words)
        argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (quiet)
        posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, words[0].c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

void BM_RefreshProcessTablesWithPorts(benchmark::State& state)
{
    core::globals().Settings.SetVar(QStringLiteral("ip"), QStringLiteral("127.0.0.1"));
    for (auto _ : state)
        core::RefreshProcessTables(true, false, true);
    state.counters["processes"] = core::processTables().Pid2way.Length();
    state.counters["ports"] = core::processTables().Port2pid.Length();
}

void BM_RefreshProcessTablesWithoutPorts(benchmark::State& state)
{
    for (auto _ : state)
        core::RefreshProcessTables(false, false, false);
}

// The parts of a refresh with ports: the socket tables alone.
void BM_ReadTcpSockets(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::readTcpSockets());
}

void BM_GetTcpConnections(benchmark::State& state)
{
    core::TConnRows rows;
    for (auto _ : state)
        core::GetTcpConnections(rows);
    state.counters["rows"] = static_cast<double>(rows.size());
}

void BM_SsTanp(benchmark::State& state)
{
    for (auto _ : state) {
        const pid_t pid = spawn({"ss", "-tanp"}, true);
        if (pid < 0) {
            state.SkipWithError("ss cannot be started");
            return;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
}

// Background load: servers with workers and open loopback connections.
struct Load {
    std::vector<pid_t> servers;
    std::vector<int> fds;

    void start(const char* argv0)
    {
        std::string server = qEnvironmentVariable("TAVRIX_FAKE_SERVER").toStdString();
        if (server.empty())
            server = QFileInfo(QString::fromLocal8Bit(argv0)).absolutePath().toStdString() +
                     "/../tests/fake_server/fake_server";
        if (::access(server.c_str(), X_OK) == 0)
            for (int i = 0; i < 10; ++i)
                servers.push_back(spawn({server, "-p", "0", "-c", "4"}, true));
        else
            std::fprintf(stderr, "no fake server at %s: measuring without the extra servers\n", server.c_str());

        const int l = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        ::bind(l, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        ::listen(l, 256);
        ::getsockname(l, reinterpret_cast<sockaddr*>(&sa), &len);
        fds.push_back(l);
        for (int i = 0; i < 200; ++i) {
            const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (::connect(c, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
                fds.push_back(c);
                fds.push_back(::accept4(l, nullptr, nullptr, SOCK_CLOEXEC));
            }
        }
        ::usleep(300000); // let the workers come up
    }

    void stop()
    {
        for (int fd : fds)
            ::close(fd);
        for (pid_t p : servers)
            if (p > 0)
                ::kill(p, SIGTERM); // each server ends its workers first
        for (pid_t p : servers)
            if (p > 0)
                ::waitpid(p, nullptr, 0);
    }
};

} // namespace

BENCHMARK(BM_RefreshProcessTablesWithPorts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshProcessTablesWithoutPorts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTcpSockets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetTcpConnections)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SsTanp)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Load load;
    load.start(argv[0]);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    load.stop();
    return 0;
}
