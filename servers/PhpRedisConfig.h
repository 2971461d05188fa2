#pragma once

// The start's configuration step for PHP (php.ini) and Redis (redis.conf).

#include "DatabaseConfig.h"

// Which of php.ini and redis.conf this start writes, in that order: each only when its template
// exists under rootDir/userdata/config (the module folder names are not tested against "none"), with
// the listen address (`ip`, "0.0.0.0" for "*") and the log switch off. Throws EConfigWriteError for
// a missing setting.
QList<ServerConfigGroup> phpRedisConfigGroups(const core::TAssocArray& settings, const QString& rootDir);

// The start's step: rewrites modules/php/<phpdriver>/php.ini and modules/redis/<redisdriver>/redis.conf
// from their templates. False (the cause logged) when a setting is missing or malformed, or a template
// or target cannot be used.
bool WritePhpRedisConfigs();
