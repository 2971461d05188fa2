// Opening the settings window (the loader fills every page, then shows the window) with 1,000 domains
// and 1,000 aliases in the profile's lists, settings loaded from a default tree with a module folder
// for every server kind. Target: within 150 ms.
//
// Build without sanitizers for figures:
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build/bench
//   build/bench/bench/bench_settings --benchmark_repetitions=5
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

void BM_OpenSettingsWith1000DomainsAndAliases(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString root = QDir(dir.path()).canonicalPath();
    testsupport::copyTree(QStringLiteral(TAVRIX_SOURCE_DIR "/stack"), root);
    for (const char* rel : {"modules/http/Apache-2.4", "modules/php/PHP-8.2", "modules/database/MariaDB-10.11",
                            "modules/database/PostgreSQL-16", "modules/redis/Redis-7", "modules/dns/Bind-9",
                            "modules/memcached/Memcached-1.6"})
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(rel));
    QByteArray domains, aliases;
    for (int i = 0; i < 1000; ++i) {
        // Written out of order, so the grids' sort has work to do.
        const QByteArray host = "site" + QByteArray::number((i * 7919) % 1000) + ".test";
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
    if (window.StringGrid4->rowCount() != 1000 || window.StringGrid1->rowCount() != 1000)
        state.SkipWithError("the grids do not hold the lists");
    core::globals() = core::Globals();
}
BENCHMARK(BM_OpenSettingsWith1000DomainsAndAliases)->Unit(benchmark::kMillisecond);

} // namespace
