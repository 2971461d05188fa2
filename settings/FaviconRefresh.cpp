#include "FaviconRefresh.h"

#include "FaviconFetch.h"
#include "app/general.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "traymenu/LinkSections.h"
#include "windows/TForm1.h"
#include "windows/TForm15.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProgressBar>

namespace settings
{
namespace
{

// Fetches wait in batches of this many, so a long link list does not start all downloads at once.
constexpr int kBatch = 8;
// Tries of one second each that a wait for the fetches lasts at most.
constexpr int kWaitTries = 31;

bool refreshRunning = false;

QProgressBar* refreshBar(const TForm4& f)
{
    if (f.IsVistaOrLater)
        return Form15 ? Form15->ProgressBar1 : nullptr;
    return Form1 ? Form1->ProgressBar1 : nullptr;
}

QWidget* refreshWindow(const TForm4& f)
{
    return f.IsVistaOrLater ? static_cast<QWidget*>(Form15) : static_cast<QWidget*>(Form1);
}

// True once every started fetch has finished; false when the tries ran out first.
bool waitForFetches(int started)
{
    for (int i = 0; i < kWaitTries; ++i) {
        if (CompletedGets >= started)
            return true;
        core::SleepS(1, 10);
    }
    return false;
}

void clearCache(const QString& dir)
{
    if (QFileInfo(dir).isDir()) {
        bool deleted = false;
        try {
            deleted = core::DelDir(dir + QLatin1Char('/'));
        } catch (const core::EDirectoryNotFoundException&) {
        }
        // What could not be deleted stays, and keeps its link from being fetched again.
        for (int i = 0; deleted && i < 17 && QFileInfo::exists(dir); ++i)
            core::SleepM(250);
    }
    if (!QFileInfo::exists(dir)) {
        QDir().mkdir(dir);
        for (int i = 0; i < 17 && !QFileInfo::exists(dir); ++i)
            core::SleepM(250);
    }
}

} // namespace

void refreshProgressStart(TForm4& f)
{
    QWidget* window = refreshWindow(f);
    QProgressBar* bar = refreshBar(f);
    if (!window || !bar)
        return;
    window->setWindowTitle(core::langText(QStringLiteral("sv251")));
    bar->setRange(0, 0);
    bar->setValue(0);
    if (f.IsVistaOrLater)
        Form15->Taskbar1 = TTaskbar{};
    bar->repaint();
    window->show();
    QCoreApplication::processEvents();
}

void refreshProgressGrow(TForm4& f)
{
    QProgressBar* bar = refreshBar(f);
    if (!bar)
        return;
    bar->setMaximum(bar->maximum() + 1);
    if (f.IsVistaOrLater)
        Form15->Taskbar1.ProgressMaxValue += 1;
    bar->repaint();
    QCoreApplication::processEvents();
}

void refreshProgressStep()
{
    if (!Form4)
        return;
    QProgressBar* bar = refreshBar(*Form4);
    if (!bar || bar->value() >= bar->maximum())
        return;
    bar->setValue(bar->value() + 1);
    if (Form4->IsVistaOrLater)
        Form15->Taskbar1.ProgressValue += 1;
    bar->repaint();
}

void refreshProgressFinish(TForm4& f)
{
    QWidget* window = refreshWindow(f);
    QProgressBar* bar = refreshBar(f);
    if (!window || !bar)
        return;
    bar->setValue(bar->maximum());
    if (f.IsVistaOrLater)
        Form15->Taskbar1.ProgressValue = Form15->Taskbar1.ProgressMaxValue;
    bar->repaint();
    QCoreApplication::processEvents();
    window->hide();
}

void BitBtn2Click(TForm4& f)
{
    // The waits process events, so the button can be pressed again meanwhile: one refresh at a time.
    if (refreshRunning)
        return;
    refreshRunning = true;
    struct Done {
        ~Done() { refreshRunning = false; }
    } done;

    refreshProgressStart(f);
    clearCache(iconCacheDir(f.RootDir()));

    int started = 0;
    CompletedGets = 0;
    const QStringList targets = traymenu::webLinkTargets(f);
    for (int i = 0; i < targets.size(); ++i)
        refreshProgressGrow(f);
    for (const QString& target : targets) {
        StartHttpGet(target);
        ++started;
        // A batch that did not finish in time is not waited for again: the count runs on past 8.
        if (started == kBatch) {
            if (waitForFetches(started)) {
                started = 0;
                CompletedGets = 0;
            }
        }
    }
    waitForFetches(started);
    refreshProgressFinish(f);
}

} // namespace settings
