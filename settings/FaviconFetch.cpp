#include "FaviconFetch.h"

#include "FaviconRefresh.h"
#include "core/Text.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QtConcurrent>

namespace settings
{

int CompletedGets = 0;

namespace
{

// Until the tray menu's fetcher is linked in here, a fetch leaves the cache as it is and still counts.
int noFetch(const QString&)
{
    return 1;
}

FaviconFetcher& fetcher()
{
    static FaviconFetcher f = noFetch;
    return f;
}

} // namespace

void setFaviconFetcher(FaviconFetcher f)
{
    fetcher() = f ? std::move(f) : FaviconFetcher(noFetch);
}

int geturl(const QString& url)
{
    return fetcher()(url);
}

void StartHttpGet(const QString& url)
{
    auto* watcher = new QFutureWatcher<int>();
    QObject::connect(watcher, &QFutureWatcher<int>::finished, watcher, [watcher] {
        CompletedGets += watcher->result();
        watcher->deleteLater();
        refreshProgressStep();
        QCoreApplication::processEvents();
    });
    // The worker gets its own copy: a fetcher replaced meanwhile does not change a running fetch.
    watcher->setFuture(QtConcurrent::run([f = fetcher(), url] { return f(url); }));
}

QString iconCacheDir(const QString& rootDir)
{
    return rootDir + QStringLiteral("/userdata/iconcache");
}

QString iconCacheIco(const QString& rootDir, const QString& url)
{
    return iconCacheDir(rootDir) + QLatin1Char('/') + core::Md5Hex(url).toLower() + QStringLiteral(".ico");
}

QString iconCacheTxt(const QString& rootDir, const QString& url)
{
    return iconCacheDir(rootDir) + QLatin1Char('/') + core::Md5Hex(url).toLower() + QStringLiteral(".txt");
}

} // namespace settings
