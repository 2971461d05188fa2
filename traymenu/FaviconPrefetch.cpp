#include "FaviconPrefetch.h"

#include "FaviconFetch.h"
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

// A link the prefetch fetches for: "http:" or "https:" in any letter case.
bool isWebLink(const QString& target)
{
    return target.startsWith(QLatin1String("http:"), Qt::CaseInsensitive) ||
           target.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
}

// The web links in menu order (category by category, title by title), repeated titles included.
QStringList webTargets(const TForm4& f, const QStringList& categories)
{
    QStringList targets;
    for (const QString& category : categories) {
        for (const QString& title : core::Split(QStringLiteral(";"), f.LinkCategories.value(category))) {
            const QString target = f.LinkTargets.value(title);
            if (isWebLink(target))
                targets << target;
        }
    }
    return targets;
}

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

    const QStringList targets = webTargets(f, categories);
    for (const QString& target : targets) {
        if (!iconCached(dir, target))
            progress.addToTotal();
    }
    QCoreApplication::processEvents();

    const QString caption = f.Settings().GetVar(QStringLiteral("sv251"));
    for (const QString& target : targets) {
        if (iconCached(dir, target))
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
