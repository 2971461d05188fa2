// Opening the log viewer with all sixteen pages there, each log 1 MiB and then 1 GiB (sparse files
// whose last 256 KiB are log lines), settings loaded from a default tree. Target: within 300 ms, and the
// same for both sizes, since only each log's tail is read.
//
// Build without sanitizers for figures:
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build/bench
//   build/bench/bench/bench_logviewer --benchmark_repetitions=5
#include "app/general.h"
#include "core/Globals.h"
#include "tests/support/CopyTree.h"
#include "windows/LogPages.h"
#include "windows/TForm8.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{

// A log of `size` bytes whose end holds text lines; what comes before is a hole.
void writeLog(const QString& path, qint64 size)
{
    QByteArray lines;
    for (int i = 0; lines.size() < 256 * 1024; ++i)
        lines += QByteArray("2026-12-17 10:00:00 [notice] request ") + QByteArray::number(i) + " served\n";
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || !f.resize(size - lines.size()) ||
        !f.seek(size - lines.size()) || f.write(lines) != lines.size())
        std::abort();
}

void BM_OpenViewerOn16Logs(benchmark::State& state)
{
    const qint64 size = state.range(0) << 20;
    QTemporaryDir dir;
    const QString root = QDir(dir.path()).canonicalPath();
    testsupport::copyTree(QStringLiteral(TAVRIX_SOURCE_DIR "/stack"), root);
    QDir().mkpath(root + QStringLiteral("/userdata/logs"));
    QDir().mkpath(root + QStringLiteral("/modules/ftp"));
    QFile ftp(root + QStringLiteral("/modules/ftp/FileZilla Server.xml"));
    QFile cron(root + QStringLiteral("/userdata/profiles/Default_cron.txt"));
    if (!ftp.open(QIODevice::WriteOnly) || !cron.open(QIODevice::WriteOnly) || cron.write("* * * * * x\n") < 8)
        std::abort();
    ftp.close();
    cron.close();

    TForm4 form;
    TForm8 viewer;
    form.RootDir() = root;
    form.ProfileName = QStringLiteral("Default");
    form.ChangeLang(&form);
    for (const auto& [k, v] : {std::pair{"logreadsize", "64"},
                               {"httpdriver", "Nginx-Apache"},
                               {"http_log", "1"},
                               {"mysql_driver", "MariaDB-10.11"},
                               {"mysql_log", "1"},
                               {"pg_driver", "PostgreSQL-16"},
                               {"mongo_driver", "MongoDB-7"},
                               {"memcachedriver", "Memcached-1.6"},
                               {"memcache_log", "1"},
                               {"ftp", "1"},
                               {"dnsdriver", "Bind-9"},
                               {"redisdriver", "Redis-7"}})
        form.Settings().SetVar(QString::fromLatin1(k), QString::fromLatin1(v));
    const auto pages = logs::logPages(form.Settings(), root, form.ProfileName);
    for (const logs::LogPage& page : pages) {
        if (!page.there) {
            state.SkipWithError("a page is not there");
            return;
        }
        writeLog(page.path, size);
    }

    for (auto _ : state) {
        form.openlogs(&form);
        QCoreApplication::sendPostedEvents();
    }
    for (QPlainTextEdit* memo : viewer.Memos) {
        if (memo->toPlainText().size() < 60 * 1024) {
            state.SkipWithError("a page does not show its log's tail");
            return;
        }
    }
    core::globals() = core::Globals();
}
BENCHMARK(BM_OpenViewerOn16Logs)->Arg(1)->Arg(1024)->Unit(benchmark::kMillisecond);

} // namespace
