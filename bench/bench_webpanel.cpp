// The web control page under load: 200 clients on their own threads ask for the status page over
// kept-alive connections for 10 s, while the panel's main thread serves them and runs its timers.
// Reports requests per second, latency percentiles, failed requests and how far the tray image timer
// (Timer3, 3 s) strayed from its period. Target: no failed request, Timer3 within 100 ms.
//
// Build without sanitizers for figures:
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build/bench
//   build/bench/bench/bench_webpanel [clients] [seconds]
#include "app/WebPanel.h"
#include "app/general.h"
#include "core/Globals.h"
#include "tests/support/CopyTree.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

enum class Outcome { Ok, Failed, Closed };

// One request on fd: Ok for a whole "200" answer; Closed when the server had closed the kept-alive
// connection before answering anything (the client then asks again on a new one); Failed otherwise.
Outcome ask(int fd, const QByteArray& request, QByteArray& pending, bool& keep)
{
    if (::send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL) != request.size())
        return Outcome::Closed;
    char buf[65536];
    qsizetype end;
    while ((end = pending.indexOf("\r\n\r\n")) < 0) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return pending.isEmpty() && n == 0 ? Outcome::Closed : Outcome::Failed;
        pending.append(buf, n);
    }
    const QByteArray head = pending.left(end).toLower();
    pending.remove(0, end + 4);
    const bool ok = head.startsWith("http/1.1 200");
    keep = !head.contains("connection: close");
    const qsizetype at = head.indexOf("content-length:");
    const qsizetype length = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
    while (pending.size() < length) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return Outcome::Failed;
        pending.append(buf, n);
    }
    pending.remove(0, length);
    return ok && length > 0 ? Outcome::Ok : Outcome::Failed;
}

struct Totals {
    std::mutex lock;
    std::vector<double> latencyMs;
    long failed = 0;
    long reconnects = 0;
};

void client(int port, const QByteArray& request, Clock::time_point until, Totals& totals)
{
    std::vector<double> mine;
    long failed = 0, reconnects = 0;
    int fd = -1;
    QByteArray pending;
    while (Clock::now() < until) {
        if (fd < 0) {
            fd = connectTo(port);
            pending.clear();
            if (fd < 0) {
                ++failed;
                continue;
            }
        }
        const auto t0 = Clock::now();
        bool keep = true;
        Outcome o = ask(fd, request, pending, keep);
        if (o == Outcome::Closed) { // the server ended an idle connection: ask again on a new one
            ::close(fd);
            ++reconnects;
            fd = connectTo(port);
            pending.clear();
            o = fd < 0 ? Outcome::Failed : ask(fd, request, pending, keep);
        }
        const auto t1 = Clock::now();
        if (o == Outcome::Ok)
            mine.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        else
            ++failed;
        if (o != Outcome::Ok || !keep) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
    }
    if (fd >= 0)
        ::close(fd);
    std::lock_guard<std::mutex> g(totals.lock);
    totals.latencyMs.insert(totals.latencyMs.end(), mine.begin(), mine.end());
    totals.failed += failed;
    totals.reconnects += reconnects;
}

double percentile(std::vector<double>& v, double p)
{
    if (v.empty())
        return 0;
    const auto k = static_cast<size_t>(p / 100.0 * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
    return v[k];
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int clients = argc > 1 ? std::atoi(argv[1]) : 200;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;

    QTemporaryDir dir;
    const QString root = QDir(dir.path()).canonicalPath();
    testsupport::copyTree(QStringLiteral(TAVRIX_SOURCE_DIR "/stack"), root);
    QDir().mkpath(root + QStringLiteral("/userdata/logs"));
    QFile::copy(root + QStringLiteral("/userdata/profiles/Default.ini"),
                root + QStringLiteral("/userdata/profiles/Second.ini"));
    TForm4 form;
    form.RootDir() = root;
    form.ProfileName = QStringLiteral("Default");
    form.ChangeLang(&form);
    form.ServerState = stRunning;
    for (int i = 0; i < 50; ++i)
        form.DomainList << QStringLiteral("site%1.test").arg(i);
    form.TrayIcon1->setToolTip(QStringLiteral("Tavrix\r\nProfile: Default"));
    form.WebPanelLogin = QStringLiteral("admin");
    form.WebPanelPassword = QStringLiteral("bench");
    // Port 0: the system picks a free one.
    auto* server = new TWebPanel(form, &form);
    if (!server->listenOn(QHostAddress::AnyIPv4, 0)) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    form.HttpServer1 = server;
    const int port = server->port();
    const QByteArray request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                               "\r\nAuthorization: Basic " + QByteArray("admin:bench").toBase64() + "\r\n\r\n";

    // Timer3's ticks, measured on the main thread that also serves the page.
    std::vector<double> ticks;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(form.Timer3, &QTimer::timeout, [&] { ticks.push_back(static_cast<double>(clock.elapsed())); });
    form.Timer3->start();

    Totals totals;
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(clients));
    std::atomic<int> done{0};
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&] {
            client(port, request, until, totals);
            ++done;
        });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done == clients)
            app.quit();
    });
    poll.start(50);
    app.exec();
    for (auto& t : threads)
        t.join();
    form.Timer3->stop();

    const double elapsed = seconds;
    std::vector<double>& l = totals.latencyMs;
    const size_t n = l.size();
    double worstStray = 0;
    for (size_t i = 1; i < ticks.size(); ++i)
        worstStray = std::max(worstStray, std::abs(ticks[i] - ticks[i - 1] - form.Timer3->interval()));
    std::printf("clients %d, %d s: %zu requests, %.0f per second, %ld failed, %ld reconnects\n", clients, seconds, n,
                static_cast<double>(n) / elapsed, totals.failed, totals.reconnects);
    const double p50 = percentile(l, 50), p99 = percentile(l, 99), p100 = percentile(l, 100);
    std::printf("latency: median %.2f ms, 99th percentile %.2f ms, max %.2f ms\n", p50, p99, p100);
    std::printf("Timer3: %zu ticks, period %d ms, largest stray %.0f ms\n", ticks.size(), form.Timer3->interval(),
                worstStray);
    const bool pass = totals.failed == 0 && ticks.size() >= 2 && worstStray <= 100;
    std::printf("%s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
