// The restart after the runtime installers asks logind on the system bus: here a private bus stands for
// the system's, and a stand-in logind on it takes the request and notes how it was asked.

#include "platform/Reboot.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

class StandInLogind : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    QList<bool> requests() const
    {
        QMutexLocker lock(&mutex_);
        return requests_;
    }

public slots:
    void Reboot(bool interactive)
    {
        QMutexLocker lock(&mutex_);
        requests_ << interactive;
    }

private:
    mutable QMutex mutex_;
    QList<bool> requests_;
};

namespace
{

TEST(Reboot, LogindIsAskedInteractivelySoPolkitCanAskForAPassword)
{
    testsupport::PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    // The panel's system bus connection is made on first use, after the address is set.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address.toUtf8());
    // The stand-in answers from a thread of its own while the request waits for its reply.
    QThread thread;
    StandInLogind logind;
    logind.moveToThread(&thread);
    thread.start();
    QDBusConnection service = QDBusConnection::connectToBus(bus.address, QStringLiteral("logind"));
    ASSERT_TRUE(service.isConnected());
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.login1")))
        << service.lastError().message().toStdString();
    ASSERT_TRUE(
        service.registerObject(QStringLiteral("/org/freedesktop/login1"), &logind, QDBusConnection::ExportAllSlots));

    platform::LogindRebooter rebooter;
    QString error;
    EXPECT_TRUE(rebooter.reboot(&error)) << error.toStdString();
    EXPECT_EQ(logind.requests(), QList<bool>{true});

    // A refusal comes back as the cause.
    service.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
    EXPECT_FALSE(rebooter.reboot(&error));
    EXPECT_FALSE(error.isEmpty());
    QDBusConnection::disconnectFromBus(QStringLiteral("logind"));
    thread.quit();
    thread.wait();
}

} // namespace

#include "test_reboot.moc"
