#include "FaviconPrefetch.h"

#include "FaviconFetch.h"
#include "LinkSections.h"
#include "app/general.h"
#include "core/Helpers.h"
#include "windows/Progress.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

namespace traymenu
{

namespace
{

// Processes events until the started fetches have all finished or the limit has passed. Ends as soon
// as they have, so a quick batch does not cost a whole second.
bool waitForFetches(const TForm4& f, const int& started)
{
    QElapsedTimer clock;
    clock.start();
    while (f.IconFetchDone < started) {
        if (clock.elapsed() >= prefetchWaitLimitMs())
            return false;
        QEventLoop slice;
        QTimer::singleShot(10, &slice, &QEventLoop::quit);
        slice.exec();
    }
    return true;
}

} // namespace

int& prefetchWaitLimitMs()
{
    static int limit = 31000;
    return limit;
}

void faviconPrefetch(TForm4& f)
{
    const QString dir = iconCacheDir(f.RootDir());
    if (!QFileInfo::exists(dir)) {
        QDir().mkpath(dir);
        for (int i = 0; i < 5 && !QFileInfo::exists(dir); ++i)
            TForm4::SleepS(1, 10);
    }
    int started = 0;
    f.IconFetchDone = 0;
    bool anyStarted = false;

    const QStringList categories =
        core::Split(QStringLiteral(";"), f.LinkCategories.value(QStringLiteral("linkscats")));
    if (categories.isEmpty())
        return;
    Progress progress = Progress::window();
    progress.reset();

    const QStringList targets = webLinkTargets(f);
    QList<bool> cached(targets.size());
    for (qsizetype i = 0; i < targets.size(); ++i) {
        cached[i] = iconCached(dir, targets.at(i));
        if (!cached[i])
            progress.addToTotal();
    }
    QCoreApplication::processEvents();

    const QString caption = f.Settings().GetVar(QStringLiteral("sv251"));
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const QString& target = targets.at(i);
        // Asked again only where it was missing: a fetch started for the same target just before may
        // have filled it.
        if (cached.at(i) || iconCached(dir, target))
            continue;
        StartHttpGet(target, dir, &f, &f.IconFetchDone, [progress]() mutable { progress.advance(); });
        anyStarted = true;
        ++started;
        if (!progress.isVisible())
            progress.show(caption);
        // A batch that does not finish in time is not waited for again: later fetches start at once.
        if (started == 8 && waitForFetches(f, started)) {
            started = 0;
            f.IconFetchDone = 0;
        }
    }
    if (!anyStarted)
        return;
    if (!progress.isVisible())
        progress.show(caption);
    waitForFetches(f, started);
}

} // namespace traymenu
