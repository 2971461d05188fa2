// Opening the log viewer with all sixteen pages there, each log 1 MiB and then 1 GiB (sparse files
// whose last 256 KiB are log lines), settings loaded from a default tree. Target: within 300 ms, and the
// same for both sizes, since only each log's tail is read. The last two runs take the largest
// logreadsize there is: each page then reads its most (1 MiB), of lines or of one endless line (the
// last 2 MiB of a 1 GiB file without a line break), and must still open within the target.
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

// A log of `size` bytes whose end holds text lines (or one line of tail bytes); what comes before is a
// hole.
void writeLog(const QString& path, qint64 size, qint64 tail, bool oneLine)
{
    QByteArray lines;
    if (oneLine)
        lines = QByteArray(tail, 'x');
    for (int i = 0; lines.size() < tail; ++i)
        lines += QByteArray("2026-12-17 10:00:00 [notice] request ") + QByteArray::number(i) + " served\n";
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || !f.resize(size - lines.size()) ||
        !f.seek(size - lines.size()) || f.write(lines) != lines.size())
        std::abort();
}

void BM_OpenViewerOn16Logs(benchmark::State& state)
{
    const qint64 size = state.range(0) << 20;
    const QByteArray readKb = QByteArray::number(state.range(1));
    const bool oneLine = state.range(2) != 0;
    const qint64 tail = state.range(1) > 64 ? qint64(2) << 20 : 256 * 1024;
    QTemporaryDir dir;
    const QString root = QDir(dir.path()).canonicalPath();
    testsupport::copyTree(QStringLiteral(TAVRIX_SOURCE_DIR "/stack"), root);
    QDir().mkpath(root + QStringLiteral("/userdata/logs"));
    QDir().mkpath(root + QStringLiteral("/modules/ftp"));
    QFile ftp(root + QStringLiteral("/modules/ftp/ftp.conf"));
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
    for (const auto& [k, v] : {std::pair{"logreadsize", readKb.constData()},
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
        writeLog(page.path, size, tail, oneLine);
    }

    for (auto _ : state) {
        form.openlogs(&form);
        QCoreApplication::sendPostedEvents();
    }
    for (QPlainTextEdit* memo : viewer.Memos) {
        if (memo->toPlainText().size() < (oneLine ? 2000 : 60 * 1024)) {
            state.SkipWithError("a page does not show its log's tail");
            return;
        }
    }
    core::globals() = core::Globals();
}
// Arguments: each log's size in MiB, logreadsize in KiB, one endless line (1) or lines (0).
BENCHMARK(BM_OpenViewerOn16Logs)
    ->Args({1, 64, 0})
    ->Args({1024, 64, 0})
    ->Args({1024, 4194304, 0})
    ->Args({1024, 4194304, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace
