#include "Timers.h"

#include "core/Globals.h"
#include "core/Log.h"
#include "core/ProcessRegistry.h"
#include "core/Setting.h"
#include "core/TemplateEngine.h"
#include "core/Text.h"
#include "core/TextFile.h"
#include "general.h"
#include "platform/Shell.h"
#include "servers/Launch.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QScopedValueRollback>
#include <QTimer>

#include <algorithm>

namespace timers
{

QString fastCgiHost(const QString& ip)
{
    return fastCgiAddressFor(ip);
}

bool fastCgiHostIsExposed(const QString& host)
{
    const QHostAddress a(host);
    return a.isNull() ? host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0 : !a.isLoopback();
}

QList<int> MissingFastCgiPorts(int running, int cgiprocess, int phpport, const QStringList& listenedPorts)
{
    const int wanted = std::max(1, cgiprocess);
    QList<int> ports;
    if (running >= wanted)
        return ports;
    for (int i = 0; i < wanted; ++i) {
        const int port = phpport + i;
        if (!listenedPorts.contains(QString::number(port)))
            ports << port;
    }
    return ports;
}

QStringList fastCgiArguments(const QString& host, int port, const QString& phpFolder)
{
    return {QStringLiteral("-b"), host + QLatin1Char(':') + QString::number(port), QStringLiteral("-c"),
            phpFolder + QStringLiteral("php.ini")};
}

QList<AutostartEntry> AutostartPrograms(const QStringList& lines, const std::function<QString(const QString&)>& expand)
{
    QList<AutostartEntry> entries;
    for (const QString& line : lines) {
        QString path;
        try {
            path = expand(core::trimCtl(line));
        } catch (const core::EExpandVarsError& e) {
            // A timer event must not end the panel: the line is skipped with its cause.
            core::logLine(core::langFormat("sv2020", "Autostart: skipped the line \"{1}\": {2}",
                                           {core::trimCtl(line), QString::fromUtf8(e.what())}));
            continue;
        }
        const QFileInfo fi(path);
        if (path.isEmpty() || !fi.isFile())
            continue;
        // A bare file name has no folder part: it is taken from the panel's current folder.
        QString folder = fi.absolutePath();
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        entries << AutostartEntry{path, folder};
    }
    return entries;
}

} // namespace timers

// The FastCGI watchdog: brings back php-cgi workers that have ended while Nginx serves alone. Deferred
// commands wait while a tick runs (the executor looks at WatchdogRunning), and a tick never runs inside
// another one, which could start a worker twice.
void TForm4::Timer2Timer(QObject*)
{
    if (WatchdogRunning)
        return;
    const QScopedValueRollback<bool> running(WatchdogRunning, true);
    const core::TAssocArray& s = Settings();
    const QString ip = s.value(QStringLiteral("ip"));
    const QString host = timers::fastCgiHost(ip);
    core::RefreshProcessTables(true, true, false);
    const QString driver = s.value(QStringLiteral("phpdriver"));
    const QString realExe = RootDir() + QStringLiteral("/modules/php/") + driver + QStringLiteral("/php-cgi");
    const core::ProcessTables& t = core::processTables();
    const int count = t.Hash2count.value(core::Md5Hex(realExe.toLower()), QStringLiteral("0")).toInt();
    QStringList listened;
    t.Port2way.ForEach([&](int, const QString& port, const QString&) {
        listened << port;
        return true;
    });
    const QList<int> ports = timers::MissingFastCgiPorts(count, core::settingNumber(s, "cgiprocess"),
                                                         core::settingNumber(s, "phpport"), listened);
    const QString progdir = s.value(QStringLiteral("progdir"));
    const QString folder = progdir + QStringLiteral("/modules/php/") + driver + QLatin1Char('/');
    const QString program = folder + QStringLiteral("php-cgi");
    for (const int port : ports) {
        if (Exiting || !QFileInfo::exists(program))
            continue;
        if (timers::fastCgiHostIsExposed(host))
            core::logLine(core::langFormat(
                "sv2018",
                "Warning: the PHP FastCGI workers listen on {1}: anyone on that network can run PHP through them",
                {host + QLatin1Char(':') + QString::number(port)}));
        // Same launcher and server environment (TMP, TEMP, PHP_INI_SCAN_DIR) as the start's own workers.
        startDetached(ServerLaunch{program, timers::fastCgiArguments(host, port, folder), folder, {}});
        SleepS(1, 10);
    }
}

// The autostart list, once per start of the panel.
void TForm4::Timer5Timer(QObject*)
{
    Timer5->stop();
    const QString file =
        RootDir() + QStringLiteral("/userdata/profiles/") + ProfileName + QStringLiteral("_autostart.txt");
    const std::optional<core::TextLines> text = core::readTextLines(file);
    if (!text || text->lines.isEmpty())
        return; // a list removed since the start-up runs nothing
    core::debugLine(QStringLiteral("Выполнение списка автозагрузки"));
    const auto expand = [](const QString& line) { return core::ExpandVars(line, QString(), false); };
    // Only a program runs; anything else is opened by its program, execute bit or not (vfat and the
    // like mark every file executable). A shell script (the picker offers "*.sh" without the execute
    // bit) runs through the shell, as a batch file would.
    for (const timers::AutostartEntry& e : timers::AutostartPrograms(text->lines, expand)) {
        if (platform::isProgramFile(e.program))
            platform::shell().startProgram(e.program, {}, e.folder);
        else if (e.program.endsWith(QLatin1String(".sh"), Qt::CaseInsensitive) && QFileInfo(e.program).isFile())
            platform::shell().startProgram(QStringLiteral("/bin/sh"), {e.program}, e.folder);
        else
            platform::shell().openFile(e.program);
    }
}
