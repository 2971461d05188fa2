#include "FaviconPrefetch.h"

#include "FaviconFetch.h"
#include "LinkSections.h"
#include "app/general.h"
#include "core/Helpers.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>

namespace traymenu
{

void faviconPrefetch(TForm4& f, LinkIconWaits* waits)
{
    const QString dir = iconCacheDir(f.RootDir());
    if (!QFileInfo::exists(dir)) {
        QDir().mkpath(dir);
        for (int i = 0; i < 5 && !QFileInfo::exists(dir); ++i)
            TForm4::SleepS(1, 10);
    }
    f.IconFetchDone = 0;
    const QStringList categories =
        core::Split(QStringLiteral(";"), f.LinkCategories.value(QStringLiteral("linkscats")));
    if (categories.isEmpty())
        return;

    // A link server that answers slowly or never must not hold the rebuild, nor the start-up or the
    // start that rebuild: the fetches run on, and the menu takes each icon when it comes.
    const QPointer<LinkIconWaits> entries(waits);
    QSet<QString> started; // a target listed under two titles is asked once
    for (const QString& target : webLinkTargets(f)) {
        if (started.contains(target) || iconCached(dir, target))
            continue;
        started.insert(target);
        // Nor twice by rebuilds one after the other, before the first one's fetch has claimed it.
        if (waits && !waits->startFetch(target))
            continue;
        StartHttpGet(target, dir, &f, &f.IconFetchDone, [entries, target] {
            if (entries)
                entries->arrived(target);
        });
    }
}

} // namespace traymenu
