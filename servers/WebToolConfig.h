#pragma once

#include <QString>

// The address the web tools reach their servers on: the setting "ip", or 127.0.0.1 when the servers
// listen on every address ("*").
QString webToolAddress(const QString& ip);

// Start stage: writes the configuration file of each web administration tool below
// modules/system/html/tavrix (phpPgAdmin, phpRedisAdmin, phpMyAdmin, RockMongo, then the scheduler's
// cron.ini, then the memcached admin) from its template, when the template and the tool are present
// and the tool's server is used; otherwise the tool's file is removed, so a tool never points at a
// server that is not used. False, with the cause logged, when a file cannot be written or removed
// (for instance a tool folder without the folder of its configuration file) or a setting is missing;
// the failing tool's old file is left as it was.
bool WriteToolConfigs();
