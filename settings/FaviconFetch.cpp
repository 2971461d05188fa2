#include "FaviconFetch.h"

#include "FaviconRefresh.h"
#include "app/general.h"
#include "core/Globals.h"
#include "core/Text.h"
#include "platform/Guard.h"
#include "traymenu/FaviconFetch.h"
#include "traymenu/LinkSections.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent>

namespace settings
{

int CompletedGets = 0;

namespace
{

// The tray menu's fetcher, into the program's icon cache.
int panelFetch(const QString& url)
{
    traymenu::fetchIconInto(traymenu::iconCacheDir(core::globals().RootDir), url, traymenu::fetchRules());
    return 1;
}

FaviconFetcher& fetcher()
{
    static FaviconFetcher f = panelFetch;
    return f;
}

// A save may have rebuilt the menu while the fetch ran: the rebuild found the fetch's claim, not its
// icon, and would leave the link without it until the next one.
void takeIcon(const QString& url)
{
    if (Form4)
        traymenu::takeFetchedIcon(*Form4, url);
}

QThreadPool& linkPool()
{
    // Never destroyed: a fetch still waiting on a slow server must not hold up the exit.
    static QThreadPool* pool = new QThreadPool;
    return *pool;
}

} // namespace

void setFaviconFetcher(FaviconFetcher f)
{
    fetcher() = f ? std::move(f) : FaviconFetcher(panelFetch);
}

int geturl(const QString& url)
{
    return fetcher()(url);
}

void StartHttpGet(const QString& url)
{
    auto* watcher = new QFutureWatcher<int>();
    QObject::connect(watcher, &QFutureWatcher<int>::finished, watcher, [watcher, url] {
        platform::guard([&] {
            CompletedGets += watcher->result();
            watcher->deleteLater();
            takeIcon(url);
            refreshProgressStep();
            QCoreApplication::processEvents();
        });
    });
    // The worker gets its own copy: a fetcher replaced meanwhile does not change a running fetch.
    watcher->setFuture(QtConcurrent::run([f = fetcher(), url] { return f(url); }));
}

void fetchInBackground(const QString& url, std::function<void()> done)
{
    auto* watcher = new QFutureWatcher<int>();
    QObject::connect(watcher, &QFutureWatcher<int>::finished, watcher, [watcher, url, done = std::move(done)] {
        watcher->deleteLater();
        platform::guard([&] {
            takeIcon(url);
            if (done)
                done();
        });
    });
    watcher->setFuture(QtConcurrent::run(&linkPool(), [f = fetcher(), url] { return f(url); }));
}

QString iconCacheDir(const QString& rootDir)
{
    return traymenu::iconCacheDir(rootDir);
}

QString iconCacheIco(const QString& rootDir, const QString& url)
{
    return traymenu::iconCacheBase(iconCacheDir(rootDir), url) + QStringLiteral(".ico");
}

QString iconCacheTxt(const QString& rootDir, const QString& url)
{
    return traymenu::iconCacheBase(iconCacheDir(rootDir), url) + QStringLiteral(".txt");
}

} // namespace settings
