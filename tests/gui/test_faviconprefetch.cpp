// The rebuild's favicon prefetch: which links it fetches, batches of 8 behind the progress window, the
// counters, a batch that does not finish in time, and the rebuild's closing step afterwards. The links
// are put into the link maps directly; the icons come from a loopback server.

#include "TrayMenuFixture.h"
#include "support/LoopbackHttpServer.h"
#include "traymenu/FaviconFetch.h"
#include "traymenu/FaviconPrefetch.h"
#include "windows/TForm1.h"
#include "windows/TForm15.h"

#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QProgressBar>
#include <QTimer>

#include <gtest/gtest.h>

using testsupport::HttpRequest;
using testsupport::HttpResponse;
using testsupport::LoopbackHttpServer;
using traytest::MenuPanel;

namespace
{

// The link maps as the rebuild fills them: category -> titles, title -> target.
void links(TForm4& f, const QList<std::tuple<QString, QString, QString>>& rows)
{
    f.LinkTargets.Clear();
    f.LinkCategories.Clear();
    QStringList cats;
    QHash<QString, QStringList> titles;
    for (const auto& [title, category, target] : rows) {
        f.LinkTargets.SetVar(title, target);
        if (f.LinkCategories.IsSet(category)) {
            f.LinkCategories.SetVar(category, f.LinkCategories.GetVar(category) + QLatin1Char(';') + title);
        } else {
            f.LinkCategories.SetVar(category, title);
            cats << category;
        }
        titles[category] << title;
    }
    f.LinkCategories.SetVar(QStringLiteral("linkscats"), cats.join(QLatin1Char(';')));
    f.LinkTitles.clear();
    for (const QString& category : cats)
        f.LinkTitles += titles.value(category);
}

QString cacheDir(MenuPanel& p)
{
    return traymenu::iconCacheDir(p.f.RootDir());
}

// Every page is missing and every favicon is there, each answer 50 ms late so that the fetches overlap.
HttpResponse slowIcon(const HttpRequest& r)
{
    HttpResponse resp;
    resp.delayMs = 50;
    if (r.target == "/favicon.ico")
        resp.body = "ICO";
    else
        resp.status = 404;
    return resp;
}

// Restores what a test changed in the process-wide fetch settings.
struct RulesGuard {
    traymenu::FetchRules saved = traymenu::fetchRules();
    int savedLimit = traymenu::prefetchWaitLimitMs();
    ~RulesGuard()
    {
        traymenu::fetchRules() = saved;
        traymenu::prefetchWaitLimitMs() = savedLimit;
    }
};

} // namespace

// Nine web links to fetch among others: 8 start, their batch is waited for, the ninth follows; the bar
// counts all nine. Links that are not web links or that the cache knows are neither counted nor fetched.
TEST(FaviconPrefetch, FetchesMissingWebIconsInBatchesOfEight)
{
    LoopbackHttpServer server(slowIcon);
    MenuPanel p;
    TForm15 form15;
    QList<std::tuple<QString, QString, QString>> rows;
    for (int i = 0; i < 8; ++i)
        rows.append(
            {QStringLiteral("site%1").arg(i), QStringLiteral("Work"), server.url(QStringLiteral("/%1/").arg(i))});
    // A scheme in capitals is a web link too.
    const QString shouting = QStringLiteral("HTTP://127.0.0.1:%1/loud/").arg(server.port());
    rows.append({QStringLiteral("loud"), QStringLiteral("-"), shouting});
    rows.append({QStringLiteral("files"), QStringLiteral("-"), QStringLiteral("ftp://127.0.0.1/")});
    rows.append({QStringLiteral("folder"), QStringLiteral("-"), p.tree.root()});
    const QString known = server.url(QStringLiteral("/known/"));
    rows.append({QStringLiteral("known"), QStringLiteral("Work"), known});
    links(p.f, rows);
    p.tree.tree.write(QStringLiteral("userdata/iconcache/") +
                          QFileInfo(traymenu::iconCacheBase(cacheDir(p), known)).fileName() + QStringLiteral(".txt"),
                      "");
    p.f.IconFetchDone = 42;

    traymenu::faviconPrefetch(p.f);

    EXPECT_EQ(form15.ProgressBar1->maximum(), 9);
    EXPECT_EQ(form15.ProgressBar1->value(), 9);
    EXPECT_EQ(form15.Taskbar1.ProgressMaxValue, 9);
    EXPECT_EQ(form15.Taskbar1.ProgressValue, 9);
    EXPECT_TRUE(form15.isVisible());
    EXPECT_EQ(form15.windowTitle(), p.text(QStringLiteral("sv251")));
    EXPECT_EQ(p.f.IconFetchDone, 1); // reset after the first batch of 8
    EXPECT_LE(server.maxInFlight(), 8);
    for (int i = 0; i < 8; ++i) {
        const QString base = traymenu::iconCacheBase(cacheDir(p), server.url(QStringLiteral("/%1/").arg(i)));
        EXPECT_EQ(testsupport::readFile(base + QStringLiteral(".ico")), "ICO") << i;
    }
    EXPECT_EQ(testsupport::readFile(traymenu::iconCacheBase(cacheDir(p), shouting) + QStringLiteral(".ico")), "ICO");
    EXPECT_FALSE(server.targets().contains("/known/"));

    // The rebuild's closing step completes and hides the window the prefetch showed.
    p.rebuild();
    EXPECT_FALSE(form15.isVisible());
}

// Without links the cache folder is still made and the counter reset, and no window shows; with every
// link cached the window is reset but stays hidden and nothing is fetched.
TEST(FaviconPrefetch, NothingToFetchShowsNoWindow)
{
    LoopbackHttpServer server(slowIcon);
    for (const bool vista : {true, false}) {
        SCOPED_TRACE(vista ? "Form15" : "Form1");
        MenuPanel p;
        p.f.IsVistaOrLater = vista;
        TForm15 form15;
        TForm1 form1;
        QProgressBar* bar = vista ? form15.ProgressBar1 : form1.ProgressBar1;
        QWidget* window = vista ? static_cast<QWidget*>(&form15) : &form1;
        bar->setRange(0, 5);
        bar->setValue(5);
        p.f.IconFetchDone = 3;

        links(p.f, {});
        traymenu::faviconPrefetch(p.f);
        EXPECT_TRUE(QFileInfo(cacheDir(p)).isDir());
        EXPECT_EQ(p.f.IconFetchDone, 0);
        EXPECT_EQ(bar->maximum(), 5); // no category: not even reset

        const QString url = server.url(QStringLiteral("/cached/"));
        links(p.f, {{QStringLiteral("cached"), QStringLiteral("-"), url}});
        p.tree.tree.write(QStringLiteral("userdata/iconcache/") +
                              QFileInfo(traymenu::iconCacheBase(cacheDir(p), url)).fileName() + QStringLiteral(".ico"),
                          "OLD");
        traymenu::faviconPrefetch(p.f);
        EXPECT_EQ(bar->maximum(), 0);
        EXPECT_FALSE(window->isVisible());
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

// A title or a category holding ";" (the settings window writes it quoted) is one link, in the menu and
// in the prefetch alike: its favicon is fetched and the entry shows it.
TEST(FaviconPrefetch, TitlesAndCategoriesHoldingSemicolonsAreFetched)
{
    LoopbackHttpServer server(slowIcon);
    MenuPanel p;
    TForm15 form15;
    const QString shop = server.url(QStringLiteral("/shop/"));
    const QString board = server.url(QStringLiteral("/board/"));
    p.tree.tree.write(QStringLiteral("userdata/profiles/Default_links.txt"),
                      (QStringLiteral("\"Our; shop\";-;") + shop + QStringLiteral("\nBoard;\"Work; home\";") + board +
                       QLatin1Char('\n'))
                          .toUtf8());
    p.rebuild();
    EXPECT_EQ(p.f.LinkTargets.value(QStringLiteral("Our; shop")), shop);
    EXPECT_EQ(p.f.LinkTitles, (QStringList{QStringLiteral("Our; shop"), QStringLiteral("Board")}));
    for (const QString& url : {shop, board})
        EXPECT_EQ(testsupport::readFile(traymenu::iconCacheBase(cacheDir(p), url) + QStringLiteral(".ico")), "ICO")
            << url.toStdString();
    EXPECT_TRUE(server.targets().contains("/shop/"));
    EXPECT_TRUE(server.targets().contains("/board/"));
}

// One target under two titles is counted twice but asked once.
TEST(FaviconPrefetch, ATargetUnderTwoTitlesIsAskedOnce)
{
    LoopbackHttpServer server(slowIcon);
    MenuPanel p;
    TForm15 form15;
    const QString url = server.url(QStringLiteral("/twice/"));
    links(p.f, {{QStringLiteral("one"), QStringLiteral("-"), url}, {QStringLiteral("two"), QStringLiteral("-"), url}});
    traymenu::faviconPrefetch(p.f);
    EXPECT_EQ(form15.ProgressBar1->maximum(), 2);
    EXPECT_EQ(server.targets().count("/twice/"), 1);
    EXPECT_EQ(testsupport::readFile(traymenu::iconCacheBase(cacheDir(p), url) + QStringLiteral(".ico")), "ICO");
}

// A first batch that does not finish in time is not waited for again: four of its links hang far longer
// than the prefetch's two waits, yet the prefetch returns, the other twelve are asked and end while those
// four still hang, the counter is never reset, and every fetch is counted once it ends.
TEST(FaviconPrefetch, ABatchThatTimesOutLetsTheRestStartWithoutWaiting)
{
    RulesGuard guard;
    traymenu::prefetchWaitLimitMs() = 1000;
    traymenu::fetchRules().idleTimeoutMs = 10000;
    const QList<QByteArray> hanging{"/0/", "/1/", "/2/", "/3/"};
    LoopbackHttpServer server([&](const HttpRequest& r) {
        HttpResponse answer;
        answer.hang = hanging.contains(r.target);
        answer.status = 404;
        return answer;
    });
    MenuPanel p;
    TForm15 form15;
    QList<std::tuple<QString, QString, QString>> rows;
    for (int i = 0; i < 20; ++i)
        rows.append({QStringLiteral("s%1").arg(i), QStringLiteral("-"), server.url(QStringLiteral("/%1/").arg(i))});
    links(p.f, rows);
    const auto ended = [&](int i) {
        return QFileInfo::exists(traymenu::iconCacheBase(cacheDir(p), server.url(QStringLiteral("/%1/").arg(i))) +
                                 QStringLiteral(".txt"));
    };

    traymenu::faviconPrefetch(p.f);
    EXPECT_EQ(form15.ProgressBar1->maximum(), 20);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(ended(i)) << "the prefetch waited for the hanging link " << i;
    ASSERT_TRUE(testsupport::waitUntil([&] { return p.f.IconFetchDone == 16; }, std::chrono::seconds(30)))
        << p.f.IconFetchDone;
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(ended(i)) << "the others waited for the hanging link " << i;
    for (int i = 4; i < 20; ++i)
        EXPECT_TRUE(ended(i)) << i;
    // Then the four end by their time-out, each counted.
    ASSERT_TRUE(testsupport::waitUntil([&] { return p.f.IconFetchDone == 20; }, std::chrono::seconds(60)))
        << p.f.IconFetchDone;
    EXPECT_EQ(form15.ProgressBar1->value(), 20);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(ended(i)) << i;
}

// The progress window as the user sees it halfway through a prefetch, saved as a PNG artifact.
TEST(FaviconPrefetch, ProgressWindowHalfwayScreenshot)
{
    LoopbackHttpServer server(slowIcon);
    MenuPanel p;
    TForm15 form15;
    QList<std::tuple<QString, QString, QString>> rows;
    for (int i = 0; i < 16; ++i)
        rows.append({QStringLiteral("s%1").arg(i), QStringLiteral("-"), server.url(QStringLiteral("/%1/").arg(i))});
    links(p.f, rows);
    QPixmap shot;
    QTimer grabber;
    QObject::connect(&grabber, &QTimer::timeout, [&] {
        if (shot.isNull() && form15.isVisible() && form15.ProgressBar1->value() >= 8)
            shot = form15.grab();
    });
    grabber.start(5);
    traymenu::faviconPrefetch(p.f);
    ASSERT_FALSE(shot.isNull());
    const QString dir = QStringLiteral(TAVRIX_BINARY_DIR "/artifacts");
    QDir().mkpath(dir);
    EXPECT_TRUE(shot.save(dir + QStringLiteral("/favicon_prefetch_progress.png")));
    EXPECT_EQ(form15.windowTitle(), p.text(QStringLiteral("sv251")));
}
