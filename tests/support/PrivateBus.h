#pragma once

// A D-Bus session bus of its own for one test, ended with it: what the panel publishes or asks there is
// read from the real bus, without a desktop session.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport
{

struct PrivateBus {
    QProcess daemon;
    QString address; // empty when the daemon did not start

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

} // namespace testsupport
