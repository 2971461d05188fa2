// A whole rebuild of the tray menu with 1,000 sites (500 groups of two names, as "name.test" and
// "www.name.test" give), images on, settings loaded from a default tree. Target: within 100 ms.
//
// The sites come from the profile's domain list, so each rebuild also re-reads that list and checks
// the 1,000 site folders, as the panel does. Build without sanitizers for figures:
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build/bench
//   build/bench/bench/bench_traymenu --benchmark_repetitions=5
#include "BenchTree.h"
#include "app/general.h"
#include "core/Globals.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMenu>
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

void BM_RebuildWith1000Sites(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString root = QDir(dir.path()).canonicalPath();
    copyTree(QStringLiteral(TAVRIX_SOURCE_DIR "/stack"), root);
    QDir().mkpath(root + QStringLiteral("/userdata/logs"));
    {
        QFile init(root + QStringLiteral("/userdata/init.ini"));
        if (!init.open(QIODevice::ReadOnly))
            std::abort();
        QByteArray text = init.readAll();
        init.close();
        write(init.fileName(), text.replace("\nlang=\n", "\nlang=English\n"));
    }
    QByteArray list;
    for (int i = 0; i < 1000; ++i) {
        const QString host = (i % 2 ? QStringLiteral("www.") : QString()) + QStringLiteral("site%1.test").arg(i / 2);
        QDir().mkpath(root + QStringLiteral("/domains/") + host);
        list += (host + QStringLiteral(";/") + host + QLatin1Char('\n')).toUtf8();
    }
    write(root + QStringLiteral("/userdata/profiles/Default_domains.txt"), list);
    write(root + QStringLiteral("/hosts"), "127.0.0.1 localhost\n");

    TForm4 form;
    form.RootDir() = root;
    form.ProfileName = QStringLiteral("Default");
    form.InstallKey = QStringLiteral("K");
    form.ChangeLang(&form);
    form.Settings().SetVar(QStringLiteral("crdomain"), QStringLiteral("1"));
    form.Settings().SetVar(QStringLiteral("showswitch"), QStringLiteral("1"));
    form.Settings().SetVar(QStringLiteral("hostsfile"), root + QStringLiteral("/hosts"));

    for (auto _ : state) {
        form.PopupMenu1Popup(form.PopupMenu1);
        // What the event loop does once the caller returns: the posted events, then the old entries'
        // deletion. Both are part of the cost (and without the first, Qt's queue only grows).
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    if (form.DomainList.size() != 1000) {
        state.SkipWithError("the rebuild did not see the 1,000 sites");
        return;
    }
    state.counters["sites"] = double(form.DomainList.size());
    core::globals() = core::Globals();
}
BENCHMARK(BM_RebuildWith1000Sites)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
