// The web control page in a real browser (headless Chromium): the page as rendered from the shipped
// language texts, its buttons and profile selector, an action followed through the page's script, and
// screenshots saved as artifacts for a person to look at.

#include "PanelTree.h"
#include "app/WebPanel.h"
#include "app/general.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QUrl>

#include <gtest/gtest.h>

namespace
{

using namespace std::chrono_literals;

QString artifact(const QString& name)
{
    const QString dir = QStringLiteral(TAVRIX_BINARY_DIR "/artifacts");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

class BrowserPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (chromium.isEmpty())
            GTEST_SKIP() << "chromium is not installed (scripts/install-deps installs it)";
        QFile::copy(p.tree.file(p.profile()), p.tree.file(QStringLiteral("userdata/profiles/Home & <Work>.ini")));
        form.RootDir() = p.root();
        form.ProfileName = QStringLiteral("Default");
        form.InstallKey = QStringLiteral("K");
        form.ChangeLang(&form);
        form.DomainList = {QStringLiteral("localhost"), QStringLiteral("shop.test")};
        form.TrayIcon1->setToolTip(QStringLiteral("Tavrix 1.0\r\nProfile: Default"));
        form.WebPanelPassword.clear(); // no password: the browser is asked for nothing
        port = testsupport::freePortRun(1);
        form.HttpServer1Port = QString::number(port);
        {
            // As root the page would ask for the installation's word: this is the page of another user.
            testsupport::AsNobody nobody;
            ASSERT_TRUE(nobody.ok());
            ASSERT_TRUE(form.StartWebPanel());
        }
        form.HttpServer1->actions.start = [this] {
            calls << QStringLiteral("start");
            form.ServerState = stRunning;
        };
    }
    void TearDown() override
    {
        form.StopWebPanel();
        core::globals() = core::Globals();
    }
    // Runs the browser on path while the panel serves it; its standard output.
    QByteArray browse(const QStringList& mode, const QString& path)
    {
        QProcess browser;
        QStringList args{QStringLiteral("--headless"),
                         QStringLiteral("--no-sandbox"),
                         QStringLiteral("--disable-gpu"),
                         QStringLiteral("--no-first-run"),
                         QStringLiteral("--user-data-dir=") + profileDir.path(),
                         QStringLiteral("--window-size=560,330")};
        args << mode
             << (path.startsWith(QLatin1String("file:")) ? path
                                                         : QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path));
        browser.start(chromium, args);
        EXPECT_TRUE(testsupport::waitUntil([&] { return browser.state() == QProcess::NotRunning; }, 90s));
        return browser.readAllStandardOutput();
    }
    QImage screenshot(const QString& name, const QString& path)
    {
        const QString file = artifact(name);
        QFile::remove(file);
        browse({QStringLiteral("--screenshot=") + file}, path);
        return QImage(file);
    }

    paneltest::PanelTree p;
    TForm4 form;
    QTemporaryDir profileDir;
    QString chromium;
    int port = 0;
    QStringList calls;
};

TEST_F(BrowserPage, RendersTheStateTheButtonsAndTheProfiles)
{
    form.ServerState = stStopped;
    const QByteArray dom = browse({QStringLiteral("--dump-dom")}, QStringLiteral("/"));
    EXPECT_TRUE(dom.contains("<title>Remote control for Tavrix</title>")) << dom.constData();
    EXPECT_TRUE(dom.contains("Tavrix 1.0<br>Profile: Default<br>Sites: 2<br>"));
    EXPECT_TRUE(dom.contains(">Servers stopped</span>"));
    EXPECT_TRUE(dom.contains("<input type=\"button\" value=\"Start\" onclick=\"location='/start'\""));
    EXPECT_TRUE(dom.contains("<input type=\"button\" value=\"Stop\" disabled=\"disabled\""));
    // The profile with markup in its name is an option like the others, shown as text.
    EXPECT_TRUE(dom.contains(">Home &amp; &lt;Work&gt;</option>"));
    EXPECT_TRUE(dom.contains("selected=\"\">Default</option>"));
    EXPECT_FALSE(dom.contains("<work>"));

    const QImage stopped = screenshot(QStringLiteral("webpanel-stopped.png"), QStringLiteral("/"));
    ASSERT_FALSE(stopped.isNull());
    // The box is drawn: its title band and its light blue body, right of the text.
    EXPECT_EQ(stopped.pixelColor(400, 47).name(), QStringLiteral("#e3f5ff"));
    EXPECT_EQ(stopped.pixelColor(400, 100).name(), QStringLiteral("#f3faff"));

    form.ServerState = stRunning;
    EXPECT_FALSE(screenshot(QStringLiteral("webpanel-running.png"), QStringLiteral("/")).isNull());
}

// The action answer's script takes the browser back to "/", which then shows the new state.
TEST_F(BrowserPage, AnActionEndsOnTheStatusPageWithTheNewState)
{
    form.ServerState = stStopped;
    const QByteArray dom = browse({QStringLiteral("--dump-dom")}, QStringLiteral("/start"));
    EXPECT_EQ(calls, QStringList{QStringLiteral("start")});
    EXPECT_TRUE(dom.contains(">Servers running</span>")) << dom.constData();
}

// A page elsewhere that hides where it comes from (no Referer) still cannot start the servers through the
// browser: the browser says the request is for another site.
TEST_F(BrowserPage, APageElsewhereCannotDriveTheStack)
{
    form.ServerState = stStopped;
    int connections = 0;
    QObject::connect(form.HttpServer1->servers().first(), &QTcpServer::newConnection, [&] { ++connections; });
    const QString page = p.tree.write(
        QStringLiteral("evil.html"),
        QStringLiteral("<html><head><meta name=\"referrer\" content=\"no-referrer\"></head><body>"
                       "<img src=\"http://127.0.0.1:%1/start\"><iframe src=\"http://127.0.0.1:%1/start\"></iframe>"
                       "</body></html>")
            .arg(port)
            .toUtf8());
    browse({QStringLiteral("--dump-dom")}, QUrl::fromLocalFile(page).toString());
    EXPECT_GT(connections, 0); // the browser did ask
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(form.ServerState, stStopped);
}

} // namespace
