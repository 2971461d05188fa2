#include "Elevation.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace platform
{

namespace
{
Elevator* installed = nullptr;
} // namespace

bool PkexecElevator::run(const QString& program, const QStringList& args, const QString& workDir, bool withDisplay)
{
    // The consent prompt names the program itself, which runs in pkexec's clean environment.
    if (!withDisplay)
        return QProcess::startDetached(QStringLiteral("pkexec"), QStringList{program} << args, workDir);
    // A program that shows windows as root: these few are what it needs, and XDG_RUNTIME_DIR is where
    // it finds the panel's command socket.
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

bool RecordingElevator::run(const QString& program, const QStringList& args, const QString& workDir, bool withDisplay)
{
    calls.append({program, args, workDir, withDisplay});
    return true;
}

Elevator& elevator()
{
    static PkexecElevator pkexec;
    return installed != nullptr ? *installed : pkexec;
}

void setElevator(Elevator* e)
{
    installed = e;
}

bool runElevated(const QString& program, const QStringList& args, const QString& workDir, bool withDisplay)
{
    return elevator().run(program, args, workDir, withDisplay);
}

} // namespace platform
