#include "DatabaseConfig.h"

#include "GeneratedFiles.h"

#include "core/Globals.h"
#include "core/Log.h"
#include "core/Setting.h"
#include "core/TemplateEngine.h"
#include "core/Text.h"

#include <QFileInfo>

namespace
{

const QString kNone = QStringLiteral("none");

QString configDir(const QString& rootDir)
{
    return rootDir + QStringLiteral("/userdata/config/");
}

bool exists(const QString& path)
{
    return QFileInfo::exists(path);
}

} // namespace

QString listenAddress(const core::TAssocArray& settings)
{
    const QString ip = core::settingText(settings, QStringLiteral("ip"));
    return ip == QLatin1String("*") ? QStringLiteral("0.0.0.0") : ip;
}

QList<ServerConfigGroup> databaseConfigGroups(const core::TAssocArray& settings, const QString& rootDir)
{
    QList<ServerConfigGroup> groups;
    const QString config = configDir(rootDir);

    // PostgreSQL's files live in its data folder, which the first launch of a version creates (and
    // then writes these files itself); before that there is nowhere to put them.
    const QString pg = core::settingText(settings, QStringLiteral("pg_driver"));
    if (pg != kNone) {
        const QString serverTpl = config + pg + QStringLiteral("_postgresql.conf");
        const QString hbaTpl = config + pg + QStringLiteral("_pg_hba.conf");
        const QString dataDir = rootDir + QStringLiteral("/userdata/") + pg;
        if (exists(serverTpl) && exists(hbaTpl) && QFileInfo(dataDir).isDir()) {
            const bool log = core::settingFlag(settings, QStringLiteral("postgresql_log"));
            // PostgreSQL takes "*" for all addresses itself, so the setting goes through unchanged.
            groups.append({pg,
                           {{serverTpl, dataDir + QStringLiteral("/postgresql.conf"), QString(), log},
                            {hbaTpl, dataDir + QStringLiteral("/pg_hba.conf"), QString(), false}}});
        }
    }

    const QString mysql = core::settingText(settings, QStringLiteral("mysql_driver"));
    if (mysql != kNone) {
        const QString tpl = config + mysql + QStringLiteral("_my.ini");
        if (exists(tpl)) {
            const bool log = core::settingFlag(settings, QStringLiteral("mysql_log"));
            groups.append({mysql,
                           {{tpl, rootDir + QStringLiteral("/modules/database/") + mysql + QStringLiteral("/my.ini"),
                             listenAddress(settings), log}}});
        }
    }

    const QString mongo = core::settingText(settings, QStringLiteral("mongo_driver"));
    if (mongo != kNone) {
        const QString tpl = config + mongo + QStringLiteral(".conf");
        if (exists(tpl)) {
            const bool log = core::settingFlag(settings, QStringLiteral("mongodb_log"));
            groups.append(
                {mongo,
                 {{tpl, rootDir + QStringLiteral("/modules/database/") + mongo + QStringLiteral("/mongodb.conf"),
                   listenAddress(settings), log}}});
        }
    }
    return groups;
}

bool writeConfigGroups(const QList<ServerConfigGroup>& groups)
{
    for (const ServerConfigGroup& group : groups) {
        core::logLine(core::langText(QStringLiteral("sv95")) + QLatin1Char(' ') + group.driver);
        // The old target is not deleted first: ApplyTemplate replaces it as a whole, so an unreadable
        // template or an unwritable folder leaves the previous file instead of none.
        for (const TemplateTarget& file : group.files) {
            if (!core::ApplyTemplate(file.templatePath, file.target, file.ip, file.logFlag))
                return false;
        }
    }
    return true;
}

bool runConfigStep(const char* stage, ConfigPlan plan)
{
    const core::Globals& g = core::globals();
    QList<ServerConfigGroup> groups;
    if (!runConfigStage(stage, [&] { groups = plan(g.Settings, g.RootDir); }))
        return false;
    return writeConfigGroups(groups);
}

bool WriteDatabaseConfigs()
{
    return runConfigStep("WriteDatabaseConfigs", databaseConfigGroups);
}
