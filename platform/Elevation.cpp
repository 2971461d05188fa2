#include "Elevation.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace platform
{

bool runElevated(const QString& program, const QStringList& args, const QString& workDir)
{
    // pkexec starts the program with a clean environment; these few are what a GUI program needs.
    static const char* const kPassed[] = {
        "DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS",
        "LANG"};
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QStringList argv{QStringLiteral("env")};
    for (const char* name : kPassed) {
        const QString key = QString::fromLatin1(name);
        if (env.contains(key))
            argv << key + QLatin1Char('=') + env.value(key);
    }
    argv << program << args;
    return QProcess::startDetached(QStringLiteral("pkexec"), argv, workDir);
}

} // namespace platform
