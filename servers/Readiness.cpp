/*
 * Waits after a start until each expected server holds its port, then finishes the start or stops
 * it again. ExpectedServers turns the settings into a list of entries, and CheckServersReady polls
 * the shared process tables, dropping entries as serverReady accepts them. An empty list leads to
 * the success steps; whatever remains after the last poll is logged by name and the servers are
 * stopped. The order of the list matters, since the failure names depend on the web server coming
 * before PHP.
 */
#include "Readiness.h"

#include "FtpConfig.h"
#include "Hooks.h"
#include "StartFailure.h"
#include "StartStages.h"
#include "app/general.h"
#include "core/Environment.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "core/ProcessRegistry.h"
#include "core/ProcessTables.h"
#include "core/Setting.h"
#include "core/Text.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

namespace
{
bool isNone(const QString& x)
{
    return x == QLatin1String("none");
}
} // namespace

std::vector<ExpectedServer> ExpectedServers(const core::TAssocArray& s, const QString& rootDir,
                                            const std::function<bool(const QString&)>& fileExists)
{
    const QString m = rootDir + QStringLiteral("/modules/");
    std::vector<ExpectedServer> out;
    // Paths are lowered here because serverReady compares them with a lowered holder path and
    // hashes them as they stand; a path with capitals would not match.
    auto add = [&out](QString name, QString port, QStringList paths, bool loopback = false, bool php = false,
                      bool web = false) {
        for (QString& p : paths)
            p = p.toLower();
        out.push_back({std::move(name), std::move(port), std::move(paths), loopback, php, web});
    };
    const QString d = core::settingText(s, "httpdriver");
    if (!isNone(d)) {
        // Both possible programs are listed under the one driver folder, and either of them
        // holding httpport satisfies the entry.
        add(d, core::settingText(s, "httpport"),
            {m + QStringLiteral("http/") + d + QStringLiteral("/bin/httpd"),
             m + QStringLiteral("http/") + d + QStringLiteral("/nginx")},
            false, false, true);
        // A separate PHP entry is expected only without Apache in the driver name. So "nginx-1.2"
        // adds php-cgi on phpport, while "Apache-2.4" or a name holding both words adds the web
        // entry alone. It must follow the web entry, as readinessFailureNames relies on that
        // order.
        if (!d.contains(QLatin1String("apache"), Qt::CaseInsensitive))
            add(core::settingText(s, "phpdriver"), core::settingText(s, "phpport"),
                {m + QStringLiteral("php/") + core::settingText(s, "phpdriver") + QStringLiteral("/php-cgi")}, true,
                true);
    }
    if (!isNone(core::settingText(s, "mysql_driver")))
        add(core::settingText(s, "mysql_driver"), core::settingText(s, "mysqlport"),
            {m + QStringLiteral("database/") + core::settingText(s, "mysql_driver") + QStringLiteral("/bin/mysqld")});
    if (!isNone(core::settingText(s, "pg_driver")))
        add(core::settingText(s, "pg_driver"), core::settingText(s, "postgresqlport"),
            {m + QStringLiteral("database/") + core::settingText(s, "pg_driver") + QStringLiteral("/bin/postgres")});
    if (!isNone(core::settingText(s, "mongo_driver")))
        add(core::settingText(s, "mongo_driver"), core::settingText(s, "mongodbport"),
            {m + QStringLiteral("database/") + core::settingText(s, "mongo_driver") + QStringLiteral("/mongod")});
    if (!isNone(core::settingText(s, "memcachedriver")))
        add(core::settingText(s, "memcachedriver"), core::settingText(s, "memcacheport"),
            {m + QStringLiteral("memcached/") + core::settingText(s, "memcachedriver") + QStringLiteral("/memcached")});
    if (!isNone(core::settingText(s, "redisdriver")))
        add(core::settingText(s, "redisdriver"), core::settingText(s, "redisport"),
            {m + QStringLiteral("redis/") + core::settingText(s, "redisdriver") + QStringLiteral("/redis-server")});
    if (!isNone(core::settingText(s, "dnsdriver")))
        add(core::settingText(s, "dnsdriver"), QStringLiteral("53"),
            {m + QStringLiteral("dns/") + core::settingText(s, "dnsdriver") + QStringLiteral("/named")}, true);
    // The flag alone is not enough: if either file is absent, FTP is not waited for and cannot
    // fail the start.
    if (core::settingFlag(s, "ftp") && fileExists(ftpProgramPath(rootDir)) && fileExists(ftpTargetPath(rootDir)))
        add(QStringLiteral("FTP Server"), core::settingText(s, "ftpport"), {ftpProgramPath(rootDir)});
    // WriteCronConfig leaves no cron.tab when there are no usable jobs, so such a profile does not
    // wait for cron. The empty port makes serverReady look for the process instead of a port.
    if (fileExists(m + QStringLiteral("cron/cron")) && fileExists(m + QStringLiteral("cron/cron.tab")))
        add(QStringLiteral("Cron Server"), QString(), {m + QStringLiteral("cron/cron")});
    return out;
}

bool serverReady(const ExpectedServer& e, const core::TAssocArray& port2way, const core::TAssocArray& hash2pid)
{
    // Hash2pid is looked up by the MD5 of the lower-case executable path, so only the first path
    // counts for an entry without a port.
    if (e.port.isEmpty())
        return hash2pid.IsSet(core::Md5Hex(e.paths.value(0)));
    if (!port2way.IsSet(e.port))
        return false;
    // A port held by some other program counts as not ready, so a foreign process on the web port
    // makes the start fail rather than pass.
    return e.paths.contains(port2way.value(e.port).toLower());
}

QStringList readinessFailureNames(const std::vector<ExpectedServer>& remaining)
{
    QStringList names;
    // Set once the failed web entry has been seen, which works only because that entry precedes
    // PHP. If both remain, just the web server is named; if PHP remains alone, it is named itself.
    bool webFailed = false;
    for (const auto& e : remaining) {
        webFailed = webFailed || e.web;
        if (e.php && webFailed)
            continue;
        names << e.name;
    }
    return names;
}

quint32 tickCount()
{
    // The clock the start procedure takes its start tick from.
    QElapsedTimer now;
    // start() fixes the moment that msecsSinceReference then reports. The cast keeps the low 32
    // bits, so the count wraps after about 49.7 days.
    now.start();
    return static_cast<quint32>(now.msecsSinceReference());
}

QString elapsedText(quint32 startTick, quint32 nowTick)
{
    // Unsigned subtraction stays right across one wrap: start 4294967000 and now 704 give 296 +
    // 704 = 1000 ms, that is 1 second.
    const double seconds = static_cast<quint32>(nowTick - startTick) / 1000.0;
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(seconds, 'g', QLocale::FloatingPointShortest);
}

// Without a main form a null menu is passed on, so the check can also run with no window.
void setRunningMenuItems(bool enabled) { setRunningEntries(Form4 ? Form4->PopupMenu1 : nullptr, enabled); }


// Lets callers that hold the form use the same check; the argument is ignored and the global Form4
// is used.
void CheckServersReady(TForm4&) { CheckServersReady(); }

void CheckServersReady()
{
    auto& g = core::globals();
    const auto& s = g.Settings;
    std::vector<ExpectedServer> expected =
        ExpectedServers(s, g.RootDir, [](const QString& p) { return QFileInfo::exists(p); });
    core::logLine(core::langText(QStringLiteral("sv104")));
    // Two polls per second of the setting plus one: a value of 10 gives 21 polls, or 10.5 seconds
    // of pauses. A value of 0 still gives one poll.
    const int polls = 2 * core::settingNumber(s, "start") + 1;
    auto& t = core::processTables();
    for (int poll = 0; poll < polls; ++poll) {
        // Checked before the pause, so a start that expects no server goes straight to the success
        // steps.
        if (expected.empty())
            break;
        TForm4::SleepM(500);
        core::RefreshProcessTables(true, false, false);
        if (g.DebugMode) {
            core::DumpMap(t.Port2way, QStringLiteral("Port2way"));
            core::DumpMap(t.Pid2port, QStringLiteral("Pid2port"));
            core::DumpMap(t.Pid2way, QStringLiteral("Pid2way"));
        }
        std::vector<ExpectedServer> still;
        for (const auto& e : expected) {
            bool ready;
            if (e.loopback) {
                // The tables are shared, so they are rebuilt under the loopback rule for this one
                // entry and then put back. Without the second refresh the entries after it would
                // be tested against the loopback tables.
                core::RefreshProcessTables(true, true, false);
                ready = serverReady(e, t.Port2way, t.Hash2pid);
                core::RefreshProcessTables(true, false, false);
            } else {
                ready = serverReady(e, t.Port2way, t.Hash2pid);
            }
            if (!ready)
                still.push_back(e);
        }
        // Only the entries that failed go into the next poll; one that has passed is not tested
        // again.
        expected = std::move(still);
    }
    if (expected.empty()) {
        // The hook runs before TMP and TEMP are set below, and only when every expected server has
        // passed.
        RunHook(QStringLiteral("start"));
        const QString d = core::settingText(s, "httpdriver");
        // Follows the same rule as ExpectedServers: a driver name that also contains Apache does
        // not count as nginx, so the timer starts only where PHP has its own entry.
        if (Form4 && !core::settingFlag(s, "debugmode") && d.contains(QLatin1String("nginx"), Qt::CaseInsensitive) &&
            !d.contains(QLatin1String("apache"), Qt::CaseInsensitive) && Form4->Timer2)
            Form4->Timer2->start();
        setStartButtonsEnabled(true, false);
        setRunningMenuItems(true);
        core::SetEnvVar(QStringLiteral("TMP"), g.RootDir + QStringLiteral("/userdata/temp"));
        core::SetEnvVar(QStringLiteral("TEMP"), g.RootDir + QStringLiteral("/userdata/temp"));
        core::logLine(core::langText(QStringLiteral("sv105")) + elapsedText(Form4 ? Form4->StartTick : 0, tickCount()) +
                      core::langText(QStringLiteral("sv136")));
        if (Form4) {
            Form4->BalloonText = core::langText(QStringLiteral("sv1051"));
            Form4->BalloonIcon = QSystemTrayIcon::Information;
            if (core::settingFlag(s, "balloon"))
                Form4->ShowBalloon();
            Form4->ServerState = stRunning;
            Form4->SetTrayImage(2);
        }
        return;
    }
    for (const QString& name : readinessFailureNames(expected))
        core::logLine(core::langText(QStringLiteral("sv106")) + QLatin1Char(' ') + name);
    core::logLine(core::langText(QStringLiteral("sv74")));
    if (Form4) {
        // Set before MStop is called, so code that reads the state during that stop finds
        // stRunning.
        Form4->ServerState = stRunning;
        Form4->MStop(nullptr);
    }
}
