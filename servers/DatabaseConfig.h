#pragma once

// The start's configuration step for the database servers (PostgreSQL, MySQL/MariaDB, MongoDB), and
// the pattern the other template-driven steps share: a group of files per server, written only when
// the server's condition holds, announced by one log line, each file produced from its template by
// core::ApplyTemplate.

#include "core/AssocArray.h"

#include <QList>
#include <QString>

// One generated file: its template, its target and what ApplyTemplate receives for "%ip%" (empty:
// the setting `ip` as it stands) and for "%log%"/"%catlog%".
struct TemplateTarget {
    QString templatePath;
    QString target;
    QString ip;
    bool logFlag = false;

    bool operator==(const TemplateTarget&) const = default;
};

// The files of one server, written together after one log line that names the server's module folder.
struct ServerConfigGroup {
    QString driver;
    QList<TemplateTarget> files;

    bool operator==(const ServerConfigGroup&) const = default;
};

// The address the servers that cannot listen on "*" receive: the setting `ip`, "0.0.0.0" for "*".
QString listenAddress(const core::TAssocArray& settings);

// Which database files this start writes, in order (PostgreSQL, MySQL/MariaDB, MongoDB), decided from
// the settings and what exists under rootDir. A server whose condition fails has no group: its files
// of an earlier start stay as they are. Throws EConfigWriteError for a missing or malformed setting.
QList<ServerConfigGroup> databaseConfigGroups(const core::TAssocArray& settings, const QString& rootDir);

// Writes the groups in order: the notice line ("sv95" and the module folder) to the log, then every
// file of the group. Each target is replaced as a whole, so a failure leaves the old file in place.
// Stops at the first file that cannot be written and returns false; the cause is then in the log.
bool writeConfigGroups(const QList<ServerConfigGroup>& groups);

// A planner of a step: the groups to write, from the settings and the program folder.
using ConfigPlan = QList<ServerConfigGroup> (*)(const core::TAssocArray& settings, const QString& rootDir);

// Plans with plan() on the panel's Settings and RootDir, then writes the groups. A planning error (a
// missing or malformed setting) is logged as the stage's cause and gives false, like a failed write;
// nothing is written then. Never throws.
bool runConfigStep(const char* stage, ConfigPlan plan);

// The start's step: rewrites postgresql.conf and pg_hba.conf in the PostgreSQL data folder, my.ini
// and mongodb.conf in their module folders, each from its template under userdata/config. False (the
// cause logged) when a setting is missing or malformed, or a template or target cannot be used.
bool WriteDatabaseConfigs();
