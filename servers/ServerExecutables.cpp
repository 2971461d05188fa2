/*
 * Lists the program paths of the selected server modules and ends whatever runs from them.
 * KillServerExecutables gives the list to core::KillByPaths once, then keeps refreshing the shared
 * process tables until none of the paths is found or the checks run out. It returns nothing, so a
 * caller cannot tell from it whether a process survived.
 */
#include "ServerExecutables.h"

#include "app/general.h"
#include "core/Log.h"
#include "core/ProcessKill.h"
#include "core/ProcessKillWait.h"
#include "core/ProcessRegistry.h"
#include "core/Text.h"

QStringList ServerExecutables(const QString& rootDir, const core::TAssocArray& settings)
{
    const QString m = rootDir + QStringLiteral("/modules/");
    // A driver name is put into the path as it is: phpdriver "php-8" gives
    // modules/php/php-8/php-cgi, and "none" gives modules/php/none/php-cgi.
    auto v = [&settings](const char* key) { return settings.value(QString::fromLatin1(key)); };
    return {
        m + QStringLiteral("http/") + v("httpdriver") + QStringLiteral("/bin/httpd"),
        m + QStringLiteral("http/") + v("httpdriver") + QStringLiteral("/nginx"),
        m + QStringLiteral("database/") + v("mysql_driver") + QStringLiteral("/bin/mysqld"),
        m + QStringLiteral("database/") + v("mongo_driver") + QStringLiteral("/mongod"),
        m + QStringLiteral("database/") + v("pg_driver") + QStringLiteral("/bin/postgres"),
        m + QStringLiteral("database/") + v("pg_driver") + QStringLiteral("/bin/pg_ctl"),
        m + QStringLiteral("php/") + v("phpdriver") + QStringLiteral("/php-win"),
        m + QStringLiteral("php/") + v("phpdriver") + QStringLiteral("/php-cgi"),
        m + QStringLiteral("php/") + v("phpdriver") + QStringLiteral("/php"),
        m + QStringLiteral("ftp/ftp"),
        m + QStringLiteral("sendmail/sendmail"),
        m + QStringLiteral("memcached/") + v("memcachedriver") + QStringLiteral("/memcached"),
        m + QStringLiteral("dns/") + v("dnsdriver") + QStringLiteral("/named"),
        m + QStringLiteral("redis/") + v("redisdriver") + QStringLiteral("/redis-server"),
        m + QStringLiteral("cron/cron"),
    };
}

void KillServerExecutables()
{
    QStringList paths = ServerExecutables(core::globals().RootDir, core::globals().Settings);
    // The lookup below hashes these strings, and Hash2pid is keyed by lower-case paths, as in
    // serverReady.
    for (QString& p : paths)
        p = p.toLower();
    core::KillByPaths(paths);
    // With pauses of at most 500 ms, 31 checks wait no longer than about 15.5 seconds, after which
    // the function returns even if something still runs.
    for (int check = 0; check < 31; ++check) {
        core::debugLine(QStringLiteral("Ожидание закрытия процессов"));
        // The tables are a snapshot, so without a refresh in each round an ended process would go
        // on being found.
        core::RefreshProcessTables(false, false, false);
        bool running = false;
        for (const QString& p : paths) {
            // One survivor is enough to need another pause, so the search stops at the first hit.
            if (core::processTables().Hash2pid.IsSet(core::Md5Hex(p))) {
                running = true;
                break;
            }
        }
        if (!running)
            return;
        // Killed processes end within milliseconds: the next check need not wait the whole pause.
        core::SleepUntilEnded(core::pidsRunning(paths, core::processTables().Pid2way), 500);
        core::debugLine(QStringLiteral("Конец ожидания"));
    }
}
