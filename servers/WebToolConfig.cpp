#include "WebToolConfig.h"

#include "GeneratedFiles.h"
#include "SchedulerConfig.h"

#include "core/Globals.h"
#include "core/Log.h"
#include "core/Setting.h"
#include "core/TemplateEngine.h"

#include <QFileInfo>

namespace
{

struct WebTool {
    const char* target;    // below the tools' folder
    const char* templ;     // below userdata/config
    const char* marker;    // below the tools' folder: the tool is installed when it exists
    const char* driverKey; // the tool's server is used unless this setting is "none"
};

const WebTool kPgAdmin = {"phppgadmin/conf/config.inc.php", "phppgadmin_config.inc.php", "phppgadmin/dbexport.php",
                          "pg_driver"};
const WebTool kRedisAdmin = {"phpredisadmin/includes/config.inc.php", "phpredisadmin_config.inc.php",
                             "phpredisadmin/index.php", "redisdriver"};
const WebTool kMyAdmin = {"phpmyadmin/config.inc.php", "phpmyadmin_config.inc.php", "phpmyadmin/db_create.php",
                          "mysql_driver"};
const WebTool kRockMongo = {"rockmongo/config.php", "rockconfig.php", "rockmongo/index.php", "mongo_driver"};
const WebTool kMemcacheAdmin = {"pmcadmin/Config/Memcache.php", "Memcache.php", "pmcadmin/index.php", "memcachedriver"};

QString toolsDir(const QString& root)
{
    return root + QStringLiteral("/modules/system/html/tavrix/");
}

// Writes one tool's file when extraCondition, its template and its marker hold and its server is used;
// otherwise removes the file of an earlier start.
void writeTool(const WebTool& tool, const QString& address, const QString& logText, bool extraCondition = true)
{
    const QString root = core::globals().RootDir;
    const QString target = toolsDir(root) + QLatin1String(tool.target);
    const QString templ = root + QStringLiteral("/userdata/config/") + QLatin1String(tool.templ);
    const bool used =
        core::settingText(core::globals().Settings, QLatin1String(tool.driverKey)) != QLatin1String("none");
    if (!used || !extraCondition || !QFileInfo::exists(templ) ||
        !QFileInfo::exists(toolsDir(root) + QLatin1String(tool.marker))) {
        deleteStaleFile(target);
        return;
    }
    core::logLine(logText);
    // ApplyTemplate logs its own cause and leaves the old file when it fails.
    if (!core::ApplyTemplate(templ, target, address, false))
        throw EConfigWriteError(QStringLiteral("%1 was not written").arg(target));
}

QString text(const char* key)
{
    return core::langText(QLatin1String(key));
}

} // namespace

QString webToolAddress(const QString& ip)
{
    return ip == QLatin1String("*") ? QStringLiteral("127.0.0.1") : ip;
}

bool WriteToolConfigs()
{
    return runConfigStage("WriteToolConfigs", [] {
        const QString root = core::globals().RootDir;
        const QString address = webToolAddress(core::settingText(core::globals().Settings, QStringLiteral("ip")));
        writeTool(kPgAdmin, address, text("sv99"));
        writeTool(kRedisAdmin, address, text("sv95") + QStringLiteral(" PHPRedisAdmin"));
        writeTool(kMyAdmin, address, text("sv98"));
        writeTool(kRockMongo, address, text("sv98"));
        // The scheduler's settings are written here, after cron.tab, in the place the start gives them.
        writeCronIniFile();
        const QString memcached = root + QStringLiteral("/modules/memcached/") +
                                  core::settingText(core::globals().Settings, QStringLiteral("memcachedriver")) +
                                  QStringLiteral("/memcached");
        writeTool(kMemcacheAdmin, address, text("sv95") + text("sv8"), QFileInfo::exists(memcached));
    });
}
