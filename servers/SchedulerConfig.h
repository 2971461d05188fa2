#pragma once

#include "core/ListRows.h"

#include <QList>
#include <QString>
#include <QStringList>

// The scheduler's files under the program folder.
QString cronProgramPath(const QString& rootDir);
QString crontabPath(const QString& rootDir);
QString cronTaskInfoPath(const QString& rootDir);
QString cronOutputPath(const QString& rootDir);
QString cronIniTemplatePath(const QString& rootDir);
QString cronIniPath(const QString& rootDir);

// The crontab lines ("schedule command") of the rows of a profile's scheduled-command list, as the
// list reader gives them (quoted cells already unquoted). A row counts when it has exactly two
// non-empty cells; the command's placeholders are expanded (ExpandVars, no address, no log flag).
// Throws the expansion's error when a setting it needs is missing.
QStringList crontabLines(const QList<core::ListRow>& rows);

// Start stage: turns the profile's scheduled commands into modules/cron/cron.tab, recreates the empty
// task information file and removes the scheduler's old output. Without the list or the scheduler
// program, or without a usable line, no cron.tab exists afterwards. False, with the cause logged and
// the files left as they were, when the list cannot be read, a placeholder's setting is missing or a
// file cannot be written or removed.
bool WriteCronConfig(const QString& profileName);

// The scheduler's own settings, modules/cron/cron.ini, from its template; only when the template and
// cron.tab exist, else the file is removed. Runs among the web tools' configurations (WriteToolConfigs
// calls it in its place). Throws EConfigWriteError with the cause.
void writeCronIniFile();
