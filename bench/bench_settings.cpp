// Opening the settings window (the loader fills every page, then shows the window) with as many domains
// as aliases in the profile's lists (--domains=1000,10000 or TAVRIX_BENCH_DOMAINS), settings loaded
// from a default tree with a module folder for every server kind. Target: within 150 ms at 10,000
// domains and 10,000 aliases, the first opening after the panel starts included.
//
// BM_OpenSettingsWithDomainsAndAliases opens the window again and again in one process (what a user
// sees from the second opening on: fonts loaded, the grids' widths known). BM_OpenSettingsFirstTime
// times the first opening of a fresh process: each iteration starts this program anew (hidden option
// --first-opening=N), which builds the tree and the window untimed, times one opening and prints it; the
// start of the process itself is not counted.
//
// The ...NotAscii variants do the same with Cyrillic names ("сайт12345.тест"): texts that are not plain
// ASCII take the grids' slower way to their widths.
//
// Build without sanitizers for figures:
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build/bench
//   QT_QPA_PLATFORM=offscreen build/bench/bench/bench_settings --benchmark_min_time=2 --benchmark_repetitions=5
#include "BenchSizes.h"
#include "app/general.h"
#include "core/Globals.h"
#include "settings/TForm7.h"
#include "tests/support/CopyTree.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTableWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{

void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        std::abort();
}

// A stack tree whose profile lists hold count domains and count aliases, and the window to open on it.
enum class Names { Ascii, Cyrillic };

class Setup
{
public:
    explicit Setup(int count, Names names = Names::Ascii)
    {
        root = QDir(dir.path()).canonicalPath();
        testsupport::copyTree(QStringLiteral(TAVRIX_SOURCE_DIR "/stack"), root);
        for (const char* rel : {"modules/http/Apache-2.4", "modules/php/PHP-8.2", "modules/database/MariaDB-10.11",
                                "modules/database/PostgreSQL-16", "modules/redis/Redis-7", "modules/dns/Bind-9",
                                "modules/memcached/Memcached-1.6"})
            QDir().mkpath(root + QLatin1Char('/') + QLatin1String(rel));
        QByteArray domains, aliases;
        for (int i = 0; i < count; ++i) {
            // Written out of order (7919 is a prime), so the grids' sort has work to do.
            const QByteArray number = QByteArray::number((i * 7919LL) % count);
            const QByteArray host =
                names == Names::Ascii
                    ? "site" + number + ".test"
                    : QStringLiteral("\u0441\u0430\u0439\u0442%1.\u0442\u0435\u0441\u0442").arg(number).toUtf8();
            domains += host + ";/" + host + "/public_html\r\n";
            aliases += "www." + host + ";" + host + "\r\n";
        }
        write(root + QStringLiteral("/userdata/profiles/Default_domains.txt"), domains);
        write(root + QStringLiteral("/userdata/profiles/Default_aliases.txt"), aliases);
        form = std::make_unique<TForm4>();
        window = std::make_unique<TForm7>();
        form->RootDir() = root;
        form->ProfileName = QStringLiteral("Default");
        form->ChangeLang(form.get());
    }
    ~Setup()
    {
        window.reset();
        form.reset();
        core::globals() = core::Globals();
    }
    void open()
    {
        window->hide();
        form->MSettings(form.get());
        QCoreApplication::sendPostedEvents();
    }
    bool holds(int count) const
    {
        return window->StringGrid4->rowCount() == count && window->StringGrid1->rowCount() == count;
    }

private:
    QTemporaryDir dir;
    QString root;
    std::unique_ptr<TForm4> form;
    std::unique_ptr<TForm7> window;
};

void openAgain(benchmark::State& state, Names names)
{
    const int count = static_cast<int>(state.range(0));
    Setup setup(count, names);
    for (auto _ : state)
        setup.open();
    if (!setup.holds(count))
        state.SkipWithError("the grids do not hold the lists");
}

void BM_OpenSettingsWithDomainsAndAliases(benchmark::State& state)
{
    openAgain(state, Names::Ascii);
}
BENCH_SIZED(BM_OpenSettingsWithDomainsAndAliases, "domains", 1000, 10000);

void BM_OpenSettingsWithDomainsAndAliasesNotAscii(benchmark::State& state)
{
    openAgain(state, Names::Cyrillic);
}
BENCH_SIZED(BM_OpenSettingsWithDomainsAndAliasesNotAscii, "domains", 1000, 10000);

// The child's part: one opening in this fresh process, its time in nanoseconds on the last line.
[[noreturn]] void openOnceAndExit(long size, Names names)
{
    const int count = static_cast<int>(size);
    int status = 0;
    {
        Setup setup(count, names);
        QElapsedTimer timer;
        timer.start();
        setup.open();
        const qint64 ns = timer.nsecsElapsed();
        if (setup.holds(count))
            std::printf("first-opening-ns=%lld\n", static_cast<long long>(ns));
        else
            status = 1;
    }
    std::fflush(stdout);
    std::exit(status);
}

void firstTime(benchmark::State& state, const char* option)
{
    const int count = static_cast<int>(state.range(0));
    const QString self = QCoreApplication::applicationFilePath();
    for (auto _ : state) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(self, {QStringLiteral("--%1=%2").arg(QLatin1String(option)).arg(count)});
        if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            state.SkipWithError("the child opening failed");
            return;
        }
        const QByteArray out = child.readAllStandardOutput();
        const qsizetype at = out.lastIndexOf("first-opening-ns=");
        if (at < 0) {
            state.SkipWithError("the child printed no time");
            return;
        }
        const QByteArray ns = out.mid(at + 17).trimmed();
        state.SetIterationTime(ns.toDouble() / 1e9);
    }
}

void BM_OpenSettingsFirstTime(benchmark::State& state)
{
    firstTime(state, "first-opening");
}
BENCH_SIZED_MANUAL_TIME(BM_OpenSettingsFirstTime, "domains", 1000, 10000);

void BM_OpenSettingsFirstTimeNotAscii(benchmark::State& state)
{
    firstTime(state, "first-opening-not-ascii");
}
BENCH_SIZED_MANUAL_TIME(BM_OpenSettingsFirstTimeNotAscii, "domains", 1000, 10000);

BENCH_CHILD("first-opening", [](long size) { openOnceAndExit(size, Names::Ascii); });
BENCH_CHILD("first-opening-not-ascii", [](long size) { openOnceAndExit(size, Names::Cyrillic); });

} // namespace
