// The taskbar progress reaches the desktop's launcher as the LauncherEntry signal on the session bus:
// a private bus is started for the test and a second connection listens to what the panel sends, for
// the progress helper itself and for the long operations that drive it (the favicon refresh of the
// settings window and the runtime installers' display).

#include "app/RuntimeSetup.h"
#include "app/general.h"
#include "core/Globals.h"
#include "platform/Os.h"
#include "settings/FaviconFetch.h"
#include "settings/FaviconRefresh.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"
#include "windows/Progress.h"
#include "windows/TForm1.h"
#include "windows/TForm15.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QTimer>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <unistd.h>

class LauncherListener : public QObject
{
    Q_OBJECT
public:
    QList<std::pair<QString, QVariantMap>> updates;

public slots:
    void Update(const QString& app, const QVariantMap& props) { updates.append({app, props}); }
};

namespace
{

// One update as the launcher reads it.
struct Shown {
    double progress;
    bool visible;
    bool operator==(const Shown&) const = default;
};

class LauncherEntry : public ::testing::Test
{
protected:
    // One bus for all the tests: the panel's own connection is made once, on first use, and stays.
    static void SetUpTestSuite()
    {
        bus = new testsupport::PrivateBus;
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus->address.toUtf8());
    }
    static void TearDownTestSuite()
    {
        delete bus;
        bus = nullptr;
    }
    void SetUp() override
    {
        ASSERT_FALSE(bus->address.isEmpty());
        watch = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus->address, QStringLiteral("watch")));
        ASSERT_TRUE(watch->isConnected());
        ASSERT_TRUE(watch->connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                   QStringLiteral("Update"), &listener, SLOT(Update(QString, QVariantMap))));
    }
    void TearDown() override
    {
        watch.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("watch"));
    }

    // Everything the panel sent so far has arrived: a marker sent after it comes last.
    void drain()
    {
        QDBusConnection::sessionBus().send(
            QDBusMessage::createSignal(QStringLiteral("/end"), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                       QStringLiteral("Update"))
            << QStringLiteral("end") << QVariantMap());
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return !listener.updates.isEmpty() && listener.updates.back().first == QStringLiteral("end"); }));
        listener.updates.removeLast();
    }
    // The panel's updates in order, each as the launcher shows it.
    QList<Shown> shown() const
    {
        QList<Shown> out;
        for (const auto& [app, props] : listener.updates) {
            EXPECT_EQ(app, launcherAppUri());
            out << Shown{props.value(QStringLiteral("progress")).toDouble(),
                         props.value(QStringLiteral("progress-visible")).toBool()};
        }
        return out;
    }

    static testsupport::PrivateBus* bus;
    std::unique_ptr<QDBusConnection> watch;
    LauncherListener listener;
};

testsupport::PrivateBus* LauncherEntry::bus = nullptr;

} // namespace

TEST_F(LauncherEntry, TaskbarProgressIsSentAsTheBarMovesAndHiddenWithTheWindow)
{
    TForm4 f;
    TForm15 form15;
    TForm1 form1;
    Progress p = Progress::window();
    p.reset();
    p.setTotal(4);
    p.show(QStringLiteral("x"));
    p.advance();
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return !listener.updates.isEmpty() &&
               listener.updates.back().second.value(QStringLiteral("progress")).toDouble() == 0.25;
    }));
    EXPECT_EQ(listener.updates.back().first, launcherAppUri());
    EXPECT_TRUE(launcherAppUri().startsWith(QStringLiteral("application://")));
    EXPECT_TRUE(listener.updates.back().second.value(QStringLiteral("progress-visible")).toBool());
    p.complete();
    p.hide();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return listener.updates.back().second.value(QStringLiteral("progress-visible")).toBool() == false; }));
    EXPECT_EQ(listener.updates.back().second.value(QStringLiteral("progress")).toDouble(), 1.0);

    // The plain window has no taskbar progress: nothing is sent for it.
    listener.updates.clear();
    f.IsVistaOrLater = false;
    Progress plain = Progress::window();
    plain.reset();
    plain.setTotal(2);
    plain.show();
    plain.advance();
    plain.hide();
    ASSERT_NO_FATAL_FAILURE(drain());
    EXPECT_TRUE(listener.updates.isEmpty());
}

// The links page's refresh of the favicon cache: every fetch that ends moves the launcher's entry.
TEST_F(LauncherEntry, TheFaviconRefreshMovesTheLauncherEntryWithEveryFetch)
{
    testsupport::TempTree tree;
    tree.mkdir(QStringLiteral("userdata"));
    const QString savedRoot = core::globals().RootDir;
    core::globals().RootDir = tree.path();
    settings::setFaviconFetcher([](const QString&) { return 1; });
    TForm4 f;
    TForm15 form15;
    TForm1 form1;
    QStringList titles;
    for (int i = 1; i <= 4; ++i) {
        titles << QStringLiteral("Site %1").arg(i);
        f.LinkTargets.SetVar(titles.last(), QStringLiteral("http://127.0.0.1:9/%1/").arg(i));
    }
    f.LinkCategories.SetVar(QStringLiteral("-"), titles.join(QLatin1Char(';')));
    f.LinkCategories.SetVar(QStringLiteral("linkscats"), QStringLiteral("-"));
    f.LinkTitles = titles;

    settings::BitBtn2Click(f);
    ASSERT_NO_FATAL_FAILURE(drain());
    settings::setFaviconFetcher(nullptr);
    core::globals().RootDir = savedRoot;

    const QList<Shown> seen = shown();
    ASSERT_FALSE(seen.isEmpty());
    // A quarter more with each of the four fetches while the window is up, then the entry's bar goes.
    for (const double step : {0.25, 0.5, 0.75})
        EXPECT_TRUE(seen.contains(Shown{step, true})) << step;
    EXPECT_EQ(seen.back(), (Shown{1.0, false}));
    EXPECT_FALSE(form15.isVisible());
}

// The runtime installers' display: the bar creeps once a second until the helper says it has ended.
TEST_F(LauncherEntry, TheInstallersProgressMovesTheLauncherEntryAsItCreeps)
{
    testsupport::TempTree tree;
    const QString savedRoot = core::globals().RootDir;
    core::globals().RootDir = tree.path();
    const runtimesetup::InstallerStep last = runtimesetup::installerSteps().constLast();
    tree.write(runtimesetup::installerPath(tree.path(), last).mid(tree.path().size() + 1), "#!/bin/sh\n");
    TForm4 f;
    TForm15 form15;
    TForm1 form1;
    f.NoteSetupHelper(::getpid()); // a helper that lives until its "/end"
    QTimer::singleShot(3500, [&f] { f.SetupRunning = false; });

    testsupport::captureStderr([&] { f.ShowSetupProgress(); }); // the restart question takes its default
    ASSERT_NO_FATAL_FAILURE(drain());
    core::globals().RootDir = savedRoot;

    const runtimesetup::ProgressPlan plan = runtimesetup::progressPlan(platform::IsWin64());
    const QList<Shown> seen = shown();
    ASSERT_FALSE(seen.isEmpty());
    for (int step = 1; step <= 2; ++step) {
        const double at = double(plan.start + step) / double(plan.maximum);
        EXPECT_TRUE(seen.contains(Shown{at, true})) << "step " << step;
    }
    EXPECT_EQ(seen.back(), (Shown{1.0, false}));
    EXPECT_FALSE(form15.isVisible());
}

#include "test_launcherentry.moc"
