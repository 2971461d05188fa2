#include "FaviconRefresh.h"

#include "FaviconFetch.h"
#include "app/general.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "traymenu/LinkSections.h"
#include "windows/Progress.h"

#include <QDir>
#include <QFileInfo>

namespace settings
{
namespace
{

// Fetches wait in batches of this many, so a long link list does not start all downloads at once.
constexpr int kBatch = 8;
// Tries of one second each that a wait for the fetches lasts at most.
constexpr int kWaitTries = 31;

bool refreshRunning = false;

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

// The progress window of the long operations, so that the taskbar progress reaches the launcher too.
void refreshProgressStart(TForm4&, const QWidget* owner)
{
    Progress progress = Progress::window();
    progress.reset();
    progress.show(core::langText(QStringLiteral("sv251")), owner);
}

void refreshProgressGrow(TForm4&)
{
    Progress::window().addToTotal();
}

void refreshProgressStep()
{
    if (Form4)
        Progress::window().advance();
}

void refreshProgressFinish(TForm4&)
{
    Progress progress = Progress::window();
    progress.complete();
    progress.hide();
}

void BitBtn2Click(TForm4& f, const QWidget* owner)
{
    // The waits process events, so the button can be pressed again meanwhile: one refresh at a time.
    if (refreshRunning)
        return;
    refreshRunning = true;
    struct Done {
        ~Done() { refreshRunning = false; }
    } done;

    refreshProgressStart(f, owner);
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
