// Whole rebuilds of the tray menu, images on, settings loaded from a default tree. Targets: 1,000
// sites or 200 links within 100 ms; 10,000 sites or 2,000 links within 150 ms and within 12 times the
// tenth of their number (the time grows with the entries, not faster).
// - Sites in groups of two names, as "name.test" and "www.name.test" give (--sites=100,1000,10000 or
//   TAVRIX_BENCH_SITES). The sites come from the profile's domain list, so each rebuild also re-reads
//   that list and checks the site folders, as the panel does.
//   BM_RebuildWithSites rebuilds with the sites unchanged (the site tables are handed back, as in most
//   rebuilds); BM_RebuildWithSitesChanged writes the list again before each rebuild, so every one builds
//   the tables anew.
// - The same sites' submenu opened after a rebuild (the sites not at the root), which makes its entries
//   then: the first opening timed alone, and a rebuild with the opening and the next rebuild's deletion
//   of what it made.
// - Web links whose favicons are all in the icon cache, in categories of twenty (--links=200,2000 or
//   TAVRIX_BENCH_LINKS): each rebuild re-reads the links file and loads every icon.
// Build without sanitizers for figures, and let the first (cold) rebuilds pass:
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build/bench
//   QT_QPA_PLATFORM=offscreen build/bench/bench/bench_traymenu --benchmark_min_time=2 --benchmark_repetitions=5
#include "BenchSizes.h"
#include "app/general.h"
#include "core/Globals.h"
#include "core/Text.h"
#include "tests/support/CopyTree.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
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

// One rebuild and what the event loop does once the caller returns: the posted events, then the old
// entries' deletion. Both are part of the cost (and without the first, Qt's queue only grows).
void rebuild(TForm4& form)
{
    form.PopupMenu1Popup(form.PopupMenu1);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void rebuildLoop(benchmark::State& state, TForm4& form)
{
    for (auto _ : state)
        rebuild(form);
}

// Sites in groups of two names, each with its folder, in the profile's domain list; the list's bytes.
QByteArray writeSites(const QString& root, int sites)
{
    QByteArray list;
    for (int i = 0; i < sites; ++i) {
        const QString host = (i % 2 ? QStringLiteral("www.") : QString()) + QStringLiteral("site%1.test").arg(i / 2);
        QDir().mkpath(root + QStringLiteral("/domains/") + host);
        list += (host + QStringLiteral(";/") + host + QLatin1Char('\n')).toUtf8();
    }
    write(root + QStringLiteral("/userdata/profiles/Default_domains.txt"), list);
    // Older than the file clock's step, so the site tables may be kept from the first rebuild on.
    QThread::msleep(100);
    return list;
}

// The default tree with sites in groups of two names, and the panel loaded on it.
struct SitesPanel {
    explicit SitesPanel(int sites) : root(benchTree(dir)), list(writeSites(root, sites)) { loadPanel(form, root); }
    ~SitesPanel() { core::globals() = core::Globals(); }
    QTemporaryDir dir;
    QString root;
    QByteArray list; // the domain list's bytes
    TForm4 form;
};

void checkSites(benchmark::State& state, const TForm4& form, int sites)
{
    if (form.DomainList.size() != sites) {
        state.SkipWithError("the rebuild did not see all the sites");
        return;
    }
    state.counters["sites"] = double(form.DomainList.size());
}

// Rebuilds with the sites unchanged since the last one (a start or restart with nothing changed): the
// site tables are handed back.
void BM_RebuildWithSites(benchmark::State& state)
{
    const int sites = static_cast<int>(state.range(0));
    SitesPanel p(sites);
    TForm4& form = p.form;
    rebuildLoop(state, form);
    checkSites(state, form, sites);
}
BENCH_SIZED(BM_RebuildWithSites, "sites", 100, 1000, 10000);

// Rebuilds after the domain list was written again (untimed) before each, as after a save in the
// settings window, which writes the lists again: the site tables are built anew every time, the list
// read and every site folder asked about.
void BM_RebuildWithSitesChanged(benchmark::State& state)
{
    const int sites = static_cast<int>(state.range(0));
    SitesPanel p(sites);
    TForm4& form = p.form;
    for (auto _ : state) {
        state.PauseTiming();
        write(p.root + QStringLiteral("/userdata/profiles/Default_domains.txt"), p.list);
        state.ResumeTiming();
        rebuild(form);
    }
    checkSites(state, form, sites);
}
BENCH_SIZED(BM_RebuildWithSitesChanged, "sites", 100, 1000, 10000);

// The sites submenu (the sites are not at the root), as a user opens it: it makes its entries then.
QMenu* openedSites(TForm4& form)
{
    const QList<QAction*> items = form.PopupMenu1->actions();
    QMenu* sites = items.size() > 4 ? items.at(4)->menu() : nullptr;
    if (sites)
        emit sites->aboutToShow();
    return sites;
}

void checkOpened(benchmark::State& state, qsizetype entries, int sites)
{
    if (entries != sites / 2) {
        state.SkipWithError("the sites submenu did not hold one entry per group");
        return;
    }
    state.counters["entries"] = double(entries);
}

// The first opening of the sites submenu after a rebuild, timed alone: what the user waits for when
// opening it.
void BM_FirstOpeningOfTheSites(benchmark::State& state)
{
    const int sites = static_cast<int>(state.range(0));
    SitesPanel p(sites);
    TForm4& form = p.form;
    qsizetype entries = 0;
    for (auto _ : state) {
        rebuild(form);
        QElapsedTimer timer;
        timer.start();
        QMenu* opened = openedSites(form);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        entries = opened ? opened->actions().size() : 0;
    }
    checkOpened(state, entries, sites);
}
BENCH_SIZED_MANUAL_TIME(BM_FirstOpeningOfTheSites, "sites", 100, 1000, 10000);

// A rebuild whose sites submenu the user then opens, and the deletion of that submenu with its entries
// by the next rebuild: the whole cost when the submenu is opened after every rebuild.
void BM_RebuildAndOpenTheSites(benchmark::State& state)
{
    const int sites = static_cast<int>(state.range(0));
    SitesPanel p(sites);
    TForm4& form = p.form;
    qsizetype entries = 0;
    for (auto _ : state) {
        form.PopupMenu1Popup(form.PopupMenu1);
        QMenu* opened = openedSites(form);
        entries = opened ? opened->actions().size() : 0;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    checkOpened(state, entries, sites);
}
BENCH_SIZED(BM_RebuildAndOpenTheSites, "sites", 100, 1000, 10000);

void BM_RebuildWithCachedLinks(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    const QString root = benchTree(dir);
    const QString cache = root + QStringLiteral("/userdata/iconcache/");
    QDir().mkpath(cache);
    QByteArray links = "\xEF\xBB\xBF";
    // Categories of twenty, as a well-kept list has them.
    const int categories = std::max(1, count / 20);
    for (int i = 0; i < count; ++i) {
        const QString target = QStringLiteral("http://site%1.test/").arg(i);
        links += QStringLiteral("Site %1;Group %2;%3\n").arg(i).arg(i % categories).arg(target).toUtf8();
        QImage icon(16, 16, QImage::Format_ARGB32);
        icon.fill(QColor::fromHsv(i * 360 / count, 200, 220));
        if (!icon.save(cache + core::Md5Hex(target).toLower() + QStringLiteral(".ico"), "ICO"))
            std::abort();
    }
    write(root + QStringLiteral("/userdata/profiles/Default_links.txt"), links);

    TForm4 form;
    loadPanel(form, root);
    rebuildLoop(state, form);
    // Every link shows its own cached icon, appended behind the fixed images.
    if (form.LinkTargets.Length() != count || form.ImageList1.size() < 61 + count) {
        state.SkipWithError("the rebuild did not show every cached icon");
        return;
    }
    state.counters["links"] = double(form.LinkTargets.Length());
    core::globals() = core::Globals();
}
BENCH_SIZED(BM_RebuildWithCachedLinks, "links", 200, 2000);

} // namespace
