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
    // Interactive: where polkit wants a password for the restart, the user is asked for it.
    call << true;
    // The password prompt may take the user a while; the panel goes on meanwhile.
    const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::BlockWithGui, 5 * 60 * 1000);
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
