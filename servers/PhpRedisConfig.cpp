/*
 * Chooses the php.ini and redis.conf files to generate for the selected modules and passes that
 * choice, as a function, to runConfigStep, which the start calls through WritePhpRedisConfigs.
 */
#include "PhpRedisConfig.h"

#include "core/Setting.h"

#include <QFileInfo>

QList<ServerConfigGroup> phpRedisConfigGroups(const core::TAssocArray& settings, const QString& rootDir)
{
    QList<ServerConfigGroup> groups;
    const QString config = rootDir + QStringLiteral("/userdata/config/");
    const QString address = listenAddress(settings);

    const QString php = core::settingText(settings, QStringLiteral("phpdriver"));
    const QString phpTpl = config + php + QStringLiteral("_php.ini");
    // The driver name picks both ends: phpdriver "php-8" reads userdata/config/php-8_php.ini and
    // targets modules/php/php-8/php.ini. A driver without a template adds no group and is no
    // error.
    if (QFileInfo::exists(phpTpl))
        groups.append(
            {php,
             {{phpTpl, rootDir + QStringLiteral("/modules/php/") + php + QStringLiteral("/php.ini"), address, false}}});

    const QString redis = core::settingText(settings, QStringLiteral("redisdriver"));
    const QString redisTpl = config + redis + QStringLiteral(".conf");
    if (QFileInfo::exists(redisTpl))
        groups.append({redis,
                       {{redisTpl, rootDir + QStringLiteral("/modules/redis/") + redis + QStringLiteral("/redis.conf"),
                         address, false}}});
    return groups;
}

bool WritePhpRedisConfigs()
{
    return runConfigStep("WritePhpRedisConfigs", phpRedisConfigGroups);
}
