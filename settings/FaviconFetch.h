#pragma once

// The settings window's way to the panel's favicon fetcher: fetch one address into the icon cache now,
// on a worker with the finished fetches counted into CompletedGets, or on a worker of its own.

#include <QString>

#include <functional>

namespace settings
{

// The fetches of the current cache refresh that have finished (main thread only).
extern int CompletedGets;

// Fetches the favicon of url into the icon cache unless the cache has an entry for it, on the calling
// thread; always 1. Safe on a worker thread.
int geturl(const QString& url);

// Starts geturl(url) on the thread pool and returns at once. When it has finished, on the main thread:
// its result is added to CompletedGets and the progress window advances one step.
void StartHttpGet(const QString& url);

// Starts geturl(url) on a worker of its own and returns at once; done runs on the main thread once the
// fetch has ended (the main thread never waits for a web server).
void fetchInBackground(const QString& url, std::function<void()> done);

// The cache files of an address: the fetched icon, and the marker of a fetch that gave none.
QString iconCacheDir(const QString& rootDir);
QString iconCacheIco(const QString& rootDir, const QString& url);
QString iconCacheTxt(const QString& rootDir, const QString& url);

// The fetcher geturl runs (tests put their own); an empty one restores the panel's.
using FaviconFetcher = std::function<int(const QString& url)>;
void setFaviconFetcher(FaviconFetcher fetcher);

} // namespace settings
