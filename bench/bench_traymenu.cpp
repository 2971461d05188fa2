// Whole rebuilds of the tray menu, images on, settings loaded from a default tree. Target for each:
// within 100 ms.
// - 1,000 sites (500 groups of two names, as "name.test" and "www.name.test" give). The sites come
//   from the profile's domain list, so each rebuild also re-reads that list and checks the 1,000 site
//   folders, as the panel does.
// - 200 web links whose favicons are all in the icon cache: each rebuild re-reads the links file and
//   loads the 200 icons.
// Build without sanitizers for figures:
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build/bench
//   build/bench/bench/bench_traymenu --benchmark_repetitions=5
#include "app/general.h"
#include "core/Globals.h"
#include "core/Text.h"
#include "tests/support/CopyTree.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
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

// The default tree in a temporary folder, lang English, an empty hosts file of its own.
QString benchTree(const QTemporaryDir& dir)
{
    const QString root = QDir(dir.path()).canonicalPath();
    testsupport::copyTree(QStringLiteral(TAVRIX_SOURCE_DIR "/stack"), root);
    QDir().mkpath(root + QStringLiteral("/userdata/logs"));
    QFile init(root + QStringLiteral("/userdata/init.ini"));
    if (!init.open(QIODevice::ReadOnly))
        std::abort();
    QByteArray text = init.readAll();
    init.close();
    write(init.fileName(), text.replace("\nlang=\n", "\nlang=English\n"));
    write(root + QStringLiteral("/hosts"), "127.0.0.1 localhost\n");
    return root;
}

void loadPanel(TForm4& form, const QString& root)
{
    form.RootDir() = root;
    form.ProfileName = QStringLiteral("Default");
    form.InstallKey = QStringLiteral("K");
    form.ChangeLang(&form);
    form.Settings().SetVar(QStringLiteral("crdomain"), QStringLiteral("1"));
    form.Settings().SetVar(QStringLiteral("showswitch"), QStringLiteral("1"));
    form.Settings().SetVar(QStringLiteral("hostsfile"), root + QStringLiteral("/hosts"));
}

void rebuildLoop(benchmark::State& state, TForm4& form)
{
    for (auto _ : state) {
        form.PopupMenu1Popup(form.PopupMenu1);
        // What the event loop does once the caller returns: the posted events, then the old entries'
        // deletion. Both are part of the cost (and without the first, Qt's queue only grows).
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void BM_RebuildWithSites(benchmark::State& state)
{
    const int sites = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    const QString root = benchTree(dir);
    QByteArray list;
    for (int i = 0; i < sites; ++i) {
        const QString host = (i % 2 ? QStringLiteral("www.") : QString()) + QStringLiteral("site%1.test").arg(i / 2);
        QDir().mkpath(root + QStringLiteral("/domains/") + host);
        list += (host + QStringLiteral(";/") + host + QLatin1Char('\n')).toUtf8();
    }
    write(root + QStringLiteral("/userdata/profiles/Default_domains.txt"), list);

    TForm4 form;
    loadPanel(form, root);
    rebuildLoop(state, form);
    if (form.DomainList.size() != sites) {
        state.SkipWithError("the rebuild did not see all the sites");
        return;
    }
    state.counters["sites"] = double(form.DomainList.size());
    core::globals() = core::Globals();
}
BENCHMARK(BM_RebuildWithSites)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_RebuildWith200CachedLinks(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString root = benchTree(dir);
    const QString cache = root + QStringLiteral("/userdata/iconcache/");
    QDir().mkpath(cache);
    QByteArray links = "\xEF\xBB\xBF";
    for (int i = 0; i < 200; ++i) {
        const QString target = QStringLiteral("http://site%1.test/").arg(i);
        // Ten categories of twenty, as a well-kept list has them.
        links += QStringLiteral("Site %1;Group %2;%3\n").arg(i).arg(i % 10).arg(target).toUtf8();
        QImage icon(16, 16, QImage::Format_ARGB32);
        icon.fill(QColor::fromHsv(i * 360 / 200, 200, 220));
        if (!icon.save(cache + core::Md5Hex(target).toLower() + QStringLiteral(".ico"), "ICO"))
            std::abort();
    }
    write(root + QStringLiteral("/userdata/profiles/Default_links.txt"), links);

    TForm4 form;
    loadPanel(form, root);
    rebuildLoop(state, form);
    // Every link shows its own cached icon, appended behind the fixed images.
    if (form.LinkTargets.Length() != 200 || form.ImageList1.size() < 61 + 200) {
        state.SkipWithError("the rebuild did not show the 200 cached icons");
        return;
    }
    state.counters["links"] = double(form.LinkTargets.Length());
    core::globals() = core::Globals();
}
BENCHMARK(BM_RebuildWith200CachedLinks)->Unit(benchmark::kMillisecond);

} // namespace
