#include "Stop.h"

#include "Hooks.h"
#include "HostsBlock.h"
#include "Launch.h"
#include "Readiness.h"
#include "ServerExecutables.h"
#include "StartFailure.h"
#include "VirtualDrive.h"
#include "app/general.h"
#include "core/Environment.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "core/ProcessKillWait.h"
#include "core/ProcessRegistry.h"
#include "core/ProcessTables.h"
#include "core/Setting.h"
#include "core/Text.h"

#include <QCoreApplication>
#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

void setRunningMenuItems(bool enabled);

namespace
{
bool isNone(const QString& x)
{
    return x == QLatin1String("none");
}

// How long the stop waits for a database that was still starting: it has served no one, and its crash
// recovery is made for an end at any point of its start, so it need not get the clean shutdown's time.
constexpr int kStartingDatabaseWaitSeconds = 5;

// A MySQL-protocol server speaks first on a new connection (its greeting). One that holds its port but
// gives no greeting within waitMs is still starting. When this cannot be told, the server counts as
// serving, so it keeps its clean shutdown.
bool greetsOnPort(const QString& ip, const QString& port, int waitMs)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    bool numeric = false;
    addr.sin_port = htons(static_cast<quint16>(port.toUShort(&numeric)));
    const QByteArray host = (ip == QLatin1String("*") ? QStringLiteral("127.0.0.1") : ip).toLatin1();
    if (!numeric || ::inet_pton(AF_INET, host.constData(), &addr.sin_addr) != 1)
        return true;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return true;
    bool greeted = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 || errno == EINPROGRESS) {
        pollfd p{fd, POLLIN, 0};
        QElapsedTimer waited;
        waited.start();
        for (qint64 left = waitMs; left > 0; left = waitMs - waited.elapsed()) {
            const int ready = ::poll(&p, 1, static_cast<int>(left));
            if (ready < 0 && errno == EINTR)
                continue;
            char byte = 0;
            greeted = ready > 0 && ::recv(fd, &byte, 1, 0) == 1;
            break;
        }
    }
    ::close(fd);
    return greeted;
}
} // namespace

qint64 gracefulStopTarget(const QString& port, const QString& expected, const core::TAssocArray& port2pid,
                          const core::TAssocArray& port2way)
{
    if (!port2pid.IsSet(port) || !port2way.IsSet(port))
        return 0;
    if (port2way.value(port) != expected.toLower())
        return 0;
    return port2pid.value(port).toLongLong();
}

QStringList databaseWaitPaths(const core::TAssocArray& s, const QString& rootDir, bool exiting)
{
    const QString m = rootDir + QStringLiteral("/modules/");
    QStringList out;
    if (!isNone(core::settingText(s, "mysql_driver")))
        out << m + QStringLiteral("database/") + core::settingText(s, "mysql_driver") + QStringLiteral("/bin/mysqld");
    if (!isNone(core::settingText(s, "mongo_driver")))
        out << m + QStringLiteral("database/") + core::settingText(s, "mongo_driver") + QStringLiteral("/mongod");
    if (!isNone(core::settingText(s, "redisdriver")))
        out << m + QStringLiteral("redis/") + core::settingText(s, "redisdriver") + QStringLiteral("/redis-server");
    if (!isNone(core::settingText(s, "pg_driver")) && !exiting)
        out << m + QStringLiteral("database/") + core::settingText(s, "pg_driver") + QStringLiteral("/bin/postgres")
            << m + QStringLiteral("database/") + core::settingText(s, "pg_driver") + QStringLiteral("/bin/pg_ctl");
    for (QString& p : out)
        p = p.toLower();
    return out;
}

QList<qint64> freezeServerExecutables(qint64 ownPid)
{
    QList<qint64> frozen;
    const auto& g = core::globals();
    QStringList paths;
    for (const QString& p : ServerExecutables(g.RootDir, g.Settings))
        paths << p.toLower();
    core::RefreshProcessTables(false, false, false);
    const auto& pid2way = core::processTables().Pid2way;
    for (int i = 0; i < pid2way.Length(); ++i) {
        const qint64 pid = pid2way.GetKey(i).toLongLong();
        if (pid > 4 && pid != ownPid && paths.contains(pid2way.GetVar(pid2way.GetKey(i))) &&
            ::kill(static_cast<pid_t>(pid), SIGSTOP) == 0)
            frozen << pid;
    }
    return frozen;
}

QStringList stillRunningServers()
{
    const auto& g = core::globals();
    core::RefreshProcessTables(false, false, false);
    QStringList out;
    for (const QString& p : ServerExecutables(g.RootDir, g.Settings))
        if (core::processTables().Hash2pid.IsSet(core::Md5Hex(p.toLower())))
            out << p;
    return out;
}

void TForm4::MStop(QObject*)
{
    if (ServerState != stRunning)
        return;
    auto& g = core::globals();
    const auto& s = g.Settings;
    if (Timer4)
        Timer4->stop();
    // Switched off so that no command runs inside the stop; one that came meanwhile runs after it, also
    // when the stop ends in an error.
    struct Resume {
        TForm4& f;
        ~Resume() { f.ResumeDeferredCommand(); }
    } resume{*this};
    const quint32 stopTick = tickCount();
    ServerState = stBusy;
    core::debugLine(QStringLiteral("Начало процедуры остановки"));
    core::logLine(QStringLiteral("--------------------------------------------"));
    core::logLine(core::langText(QStringLiteral("sv66")));
    core::logLine(core::langText(QStringLiteral("sv67")));
    SetTrayImage(ServerState);
    QCoreApplication::processEvents();
    QFile::remove(g.RootDir + QStringLiteral("/userdata/stop.sh"));
    QFile::remove(g.RootDir + QStringLiteral("/userdata/post_stop.sh"));
    if (Timer2)
        Timer2->stop();
    setStartButtonsEnabled(false, false);
    BalloonTitle = core::langText(QStringLiteral("sv63"));
    setRunningMenuItems(false);
    BalloonText = core::langText(QStringLiteral("sv70"));
    BalloonIcon = QSystemTrayIcon::Information;
    if (core::settingFlag(s, "balloon"))
        ShowBalloon();
    core::SetEnvVar(QStringLiteral("TMP"), core::settingText(s, "progdir") + QStringLiteral("/userdata/temp"));
    core::SetEnvVar(QStringLiteral("TEMP"), core::settingText(s, "progdir") + QStringLiteral("/userdata/temp"));
    RunHook(QStringLiteral("stop"), Exiting);

    // Graceful stops: SIGTERM to the verified holder of each console server's port.
    core::RefreshProcessTables(true, false, false);
    auto& t = core::processTables();
    const QString m = g.RootDir + QStringLiteral("/modules/");
    auto term = [&](const QString& port, const QString& expected) {
        const qint64 pid = gracefulStopTarget(port, expected, t.Port2pid, t.Port2way);
        if (pid > 0 && pid != OwnPid)
            ::kill(static_cast<pid_t>(pid), SIGTERM);
        return pid;
    };
    // A MySQL server that has not greeted yet is still starting: its wait below is bounded.
    QString startingDatabase;
    if (!isNone(core::settingText(s, "mysql_driver"))) {
        core::debugLine(QStringLiteral("Остановка MySQL"));
        const QString port = core::settingText(s, "mysqlport");
        const QString mysqld =
            m + QStringLiteral("database/") + core::settingText(s, "mysql_driver") + QStringLiteral("/bin/mysqld");
        if (gracefulStopTarget(port, mysqld, t.Port2pid, t.Port2way) > 0 &&
            !greetsOnPort(core::settingText(s, "ip"), port, 3000))
            startingDatabase = mysqld.toLower();
        term(port, mysqld);
    }
    if (!isNone(core::settingText(s, "redisdriver"))) {
        const QString expected =
            m + QStringLiteral("redis/") + core::settingText(s, "redisdriver") + QStringLiteral("/redis-server");
        if (gracefulStopTarget(core::settingText(s, "redisport"), expected, t.Port2pid, t.Port2way) > 0)
            core::debugLine(QStringLiteral(" - ") + t.Port2way.value(core::settingText(s, "redisport")) +
                            QStringLiteral("  Остановка Redis ") + expected.toLower());
        term(core::settingText(s, "redisport"), expected);
    }
    if (!isNone(core::settingText(s, "pg_driver")) && !Exiting) {
        core::debugLine(QStringLiteral("Остановка PostgreSQL"));
        startDetached(pgCtlStopLaunch(s));
    }
    if (!isNone(core::settingText(s, "mongo_driver"))) {
        core::debugLine(QStringLiteral("Остановка MongoDB"));
        term(core::settingText(s, "mongodbport"),
             m + QStringLiteral("database/") + core::settingText(s, "mongo_driver") + QStringLiteral("/mongod"));
    }

    // The databases get their time to write their data before anything is killed.
    core::debugLine(QStringLiteral("Начало ожидания остановки баз данных"));
    QStringList waitFor = databaseWaitPaths(s, g.RootDir, Exiting);
    QElapsedTimer sinceSignals;
    sinceSignals.start();
    // A damaged time-out must not cut the stop short: the databases then get one check.
    int startTimeout = 0;
    try {
        startTimeout = core::settingNumber(s, "start");
    } catch (const core::ESettingError&) {
    }
    const int checks = 2 * startTimeout + 1;
    for (int i = 0; i < checks; ++i) {
        core::RefreshProcessTables(false, false, false);
        if (!startingDatabase.isEmpty() && sinceSignals.elapsed() >= kStartingDatabaseWaitSeconds * 1000) {
            // Ended with the leftovers below.
            if (t.Hash2pid.IsSet(core::Md5Hex(startingDatabase)))
                core::logLine(core::langFormat(
                    "sv2730", "{1} was still starting and had served no one: the stop waited {2} s for it, then ended it",
                    {core::settingText(s, "mysql_driver"), QString::number(kStartingDatabaseWaitSeconds)}));
            waitFor.removeAll(startingDatabase);
            startingDatabase.clear();
        }
        bool running = false;
        for (const QString& p : waitFor)
            running = running || t.Hash2pid.IsSet(core::Md5Hex(p));
        if (!running)
            break;
        // The next check comes as soon as the databases seen now have all ended.
        core::SleepUntilEnded(core::pidsRunning(waitFor, t.Pid2way), 500);
    }
    core::debugLine(QStringLiteral("Конец ожидания"));
    core::debugLine(QStringLiteral("Убиваем незакрытые процессы"));
    freezeServerExecutables(OwnPid);
    KillServerExecutables();
    core::SetEnvVar(QStringLiteral("TMP"), g.RootDir + QStringLiteral("/userdata/temp"));
    core::SetEnvVar(QStringLiteral("TEMP"), g.RootDir + QStringLiteral("/userdata/temp"));
    core::logLine(core::langText(QStringLiteral("sv68")));

    servers::RemoveVirtualDrive(*this);
    DriveMounted = false;
    const bool blockUsed = servers::hostsBlockUsed(*this);
    if (blockUsed) {
        core::debugLine(QStringLiteral("Очистка HOSTS файла"));
        servers::ProbeHostsWritable(*this);
        if (HostsWritable) {
            QString error;
            if (servers::RemoveHostsBlock(*this, &error))
                HostsBlockWritten = false;
            else if (!error.isEmpty())
                core::logLine(error);
        }
    } else {
        HostsBlockWritten = false;
    }
    servers::FlushResolverCache(*this);
    RunHook(QStringLiteral("post_stop"), Exiting);

    if (PopupMenu1 && !PopupMenu1->actions().isEmpty())
        PopupMenu1->actions().first()->setEnabled(true);
    setStartButtonsEnabled(true, true);
    ServerState = stStopped;
    SetTrayImage(0);
    core::logLine(core::langText(QStringLiteral("sv65")) + elapsedText(stopTick, tickCount()) +
                  core::langText(QStringLiteral("sv136")));
    BalloonText = core::langText(QStringLiteral("sv651"));
    BalloonIcon = QSystemTrayIcon::Information;
    if (core::settingFlag(s, "balloon"))
        ShowBalloon();
    // A server that survived even the kill is named, so the user knows what still holds its port.
    for (const QString& p : stillRunningServers())
        core::logLine(core::langFormat("sv2019", "Still running after the stop: {1}", {p}));
    core::debugLine(QStringLiteral("Конец процедуры остановки"));
}
