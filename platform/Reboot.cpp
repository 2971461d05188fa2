#include "Reboot.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace platform
{

namespace
{
Rebooter* installed = nullptr;
} // namespace

bool LogindRebooter::reboot(QString* error)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Reboot"));
    call << false; // not interactive
    const QDBusMessage reply = QDBusConnection::systemBus().call(call);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        if (error != nullptr)
            *error = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
        return false;
    }
    return true;
}

bool RecordingRebooter::reboot(QString*)
{
    ++requests;
    return true;
}

Rebooter& rebooter()
{
    static LogindRebooter logind;
    return installed != nullptr ? *installed : logind;
}

void setRebooter(Rebooter* r)
{
    installed = r;
}

} // namespace platform
