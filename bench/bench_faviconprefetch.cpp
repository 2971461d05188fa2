// The rebuild's favicon prefetch of 100 web links from a loopback server that answers each link's
// page 100 ms late (its icon at once): from the prefetch's start until every fetch has ended. The
// prefetch itself returns at once; the fetches run 8 at a time. Target: within 2 s. The floor is 13
// rounds of about 100 ms; a server that is that slow on the icon too doubles it, since each link takes
// two requests one after the other.
//
// Build without sanitizers for figures:
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build/bench
//   build/bench/bench/bench_faviconprefetch --benchmark_repetitions=5
#include "app/general.h"
#include "core/Globals.h"
#include "tests/support/LoopbackHttpServer.h"
#include "traymenu/FaviconFetch.h"
#include "traymenu/FaviconPrefetch.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{

void BM_PrefetchOf100SlowLinks(benchmark::State& state)
{
    const int delayMs = static_cast<int>(state.range(0));
    testsupport::LoopbackHttpServer server([delayMs](const testsupport::HttpRequest& r) {
        testsupport::HttpResponse resp;
        if (r.target == "/favicon.ico") {
            resp.body = QByteArray(1150, 'i');
            return resp;
        }
        resp.delayMs = delayMs;
        resp.body = "<html><head><link rel=\"icon\" href=\"/favicon.ico\"></head></html>";
        return resp;
    });
    QTemporaryDir dir;
    TForm4 form;
    form.RootDir() = QDir(dir.path()).canonicalPath();
    QStringList titles;
    for (int i = 0; i < 100; ++i) {
        const QString title = QStringLiteral("link%1").arg(i);
        form.LinkTargets.SetVar(title, server.url(QStringLiteral("/site%1/").arg(i)));
        titles << title;
    }
    form.LinkCategories.SetVar(QStringLiteral("-"), titles.join(QLatin1Char(';')));
    form.LinkCategories.SetVar(QStringLiteral("linkscats"), QStringLiteral("-"));
    form.LinkTitles = titles;
    const QString cache = traymenu::iconCacheDir(form.RootDir());

    for (auto _ : state) {
        state.PauseTiming();
        QDir(cache).removeRecursively();
        state.ResumeTiming();
        traymenu::faviconPrefetch(form);
        // The fetches end on the workers (each within its deadline); their completions count here.
        while (form.IconFetchDone < 100)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (QDir(cache).entryList({QStringLiteral("*.ico")}, QDir::Files).size() != 100) {
        state.SkipWithError("not every icon was fetched");
        return;
    }
    state.counters["links"] = 100;
    core::globals() = core::Globals();
}
BENCHMARK(BM_PrefetchOf100SlowLinks)->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
