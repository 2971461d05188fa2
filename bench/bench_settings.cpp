// Opening the settings window (the loader fills every page, then shows the window) with as many domains
// as aliases in the profile's lists (--domains=1000,10000 or TAVRIX_BENCH_DOMAINS), settings loaded
// from a default tree with a module folder for every server kind. Target: within 150 ms at 10,000
// domains and 10,000 aliases.
//
// Build without sanitizers for figures, and let the first (cold) openings pass:
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build/bench
//   QT_QPA_PLATFORM=offscreen build/bench/bench/bench_settings --benchmark_min_time=2 --benchmark_repetitions=5
#include "BenchSizes.h"
#include "app/general.h"
#include "core/Globals.h"
#include "settings/TForm7.h"
#include "tests/support/CopyTree.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{

void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        std::abort();
}

void BM_OpenSettingsWithDomainsAndAliases(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    const QString root = QDir(dir.path()).canonicalPath();
    testsupport::copyTree(QStringLiteral(TAVRIX_SOURCE_DIR "/stack"), root);
    for (const char* rel : {"modules/http/Apache-2.4", "modules/php/PHP-8.2", "modules/database/MariaDB-10.11",
                            "modules/database/PostgreSQL-16", "modules/redis/Redis-7", "modules/dns/Bind-9",
                            "modules/memcached/Memcached-1.6"})
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(rel));
    QByteArray domains, aliases;
    for (int i = 0; i < count; ++i) {
        // Written out of order (7919 is a prime), so the grids' sort has work to do.
        const QByteArray host = "site" + QByteArray::number((i * 7919LL) % count) + ".test";
        domains += host + ";/" + host + "/public_html\r\n";
        aliases += "www." + host + ";" + host + "\r\n";
    }
    write(root + QStringLiteral("/userdata/profiles/Default_domains.txt"), domains);
    write(root + QStringLiteral("/userdata/profiles/Default_aliases.txt"), aliases);

    TForm4 form;
    TForm7 window;
    form.RootDir() = root;
    form.ProfileName = QStringLiteral("Default");
    form.ChangeLang(&form);
    for (auto _ : state) {
        window.hide();
        form.MSettings(&form);
        QCoreApplication::sendPostedEvents();
    }
    if (window.StringGrid4->rowCount() != count || window.StringGrid1->rowCount() != count)
        state.SkipWithError("the grids do not hold the lists");
    core::globals() = core::Globals();
}
BENCH_SIZED(BM_OpenSettingsWithDomainsAndAliases, "domains", 1000, 10000);

} // namespace
