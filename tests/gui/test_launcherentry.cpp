// The taskbar progress reaches the desktop's launcher as the LauncherEntry signal on the session bus:
// a private bus is started for the test and a second connection listens to what the panel sends.

#include "app/general.h"
#include "support/TestSupport.h"
#include "windows/Progress.h"
#include "windows/TForm1.h"
#include "windows/TForm15.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QVariantMap>

#include <gtest/gtest.h>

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

// A session bus of its own, ended with the test.
struct PrivateBus {
    QProcess daemon;
    QString address;

    PrivateBus()
    {
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (daemon.waitForStarted(5000) && daemon.waitForReadyRead(5000))
            address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        daemon.terminate();
        daemon.waitForFinished(5000);
    }
};

} // namespace

TEST(LauncherEntry, TaskbarProgressIsSentAsTheBarMovesAndHiddenWithTheWindow)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    // The panel's own connection is made on first use, after the address is set.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address.toUtf8());
    QDBusConnection watch = QDBusConnection::connectToBus(bus.address, QStringLiteral("watch"));
    ASSERT_TRUE(watch.isConnected());
    LauncherListener listener;
    ASSERT_TRUE(watch.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                              QStringLiteral("Update"), &listener, SLOT(Update(QString, QVariantMap))));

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
    const qsizetype sent = listener.updates.size();
    f.IsVistaOrLater = false;
    Progress plain = Progress::window();
    plain.reset();
    plain.setTotal(2);
    plain.show();
    plain.advance();
    plain.hide();
    QDBusConnection::sessionBus().send(QDBusMessage::createSignal(QStringLiteral("/end"),
                                                                  QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                                  QStringLiteral("Update"))
                                       << QStringLiteral("end") << QVariantMap());
    ASSERT_TRUE(testsupport::waitUntil([&] { return listener.updates.back().first == QStringLiteral("end"); }));
    EXPECT_EQ(listener.updates.size(), sent + 1);
    QDBusConnection::disconnectFromBus(QStringLiteral("watch"));
}

#include "test_launcherentry.moc"
