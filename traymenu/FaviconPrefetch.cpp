#include "FaviconPrefetch.h"

#include "FaviconFetch.h"
#include "app/general.h"
#include "core/Helpers.h"
#include "windows/TForm1.h"
#include "windows/TForm15.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProgressBar>
#include <QTimer>

namespace traymenu
{

namespace
{

// The progress window of this system: the one with taskbar progress, or the plain one.
struct ProgressWindow {
    bool vista;

    QWidget* window() const { return vista ? static_cast<QWidget*>(Form15) : static_cast<QWidget*>(Form1); }
    QProgressBar* bar() const
    {
        if (vista)
            return Form15 ? Form15->ProgressBar1 : nullptr;
        return Form1 ? Form1->ProgressBar1 : nullptr;
    }

    void reset() const
    {
        if (QProgressBar* b = bar()) {
            b->setValue(0);
            b->setMaximum(0);
            b->setMinimum(0);
            if (vista)
                Form15->Taskbar1 = TTaskbar{};
            b->repaint();
        }
        QCoreApplication::processEvents();
    }
    void addToTotal() const
    {
        if (QProgressBar* b = bar()) {
            b->setMaximum(b->maximum() + 1);
            if (vista)
                Form15->Taskbar1.ProgressMaxValue = b->maximum();
            b->repaint();
        }
    }
    void showIfHidden(const QString& caption) const
    {
        QWidget* w = window();
        if (!w || w->isVisible())
            return;
        w->setWindowTitle(caption);
        w->show();
    }
    // One finished fetch; a bar already at its end stays there.
    void advance() const
    {
        QProgressBar* b = bar();
        if (!b || b->value() >= b->maximum())
            return;
        b->setValue(b->value() + 1);
        if (vista)
            ++Form15->Taskbar1.ProgressValue;
        b->repaint();
    }
};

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
    const ProgressWindow progress{f.IsVistaOrLater};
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
        StartHttpGet(target, dir, &f, &f.IconFetchDone, [progress] { progress.advance(); });
        anyStarted = true;
        ++started;
        progress.showIfHidden(caption);
        // A batch that does not finish in time is not waited for again: later fetches start at once.
        if (started == 8 && waitForFetches(f, started)) {
            started = 0;
            f.IconFetchDone = 0;
        }
    }
    if (!anyStarted)
        return;
    progress.showIfHidden(caption);
    waitForFetches(f, started);
}

} // namespace traymenu
