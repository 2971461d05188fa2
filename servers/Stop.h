#pragma once

#include "core/AssocArray.h"

#include <QList>
#include <QString>
#include <QStringList>

// The graceful stop of a console server: the pid that holds port, when its holder's path is expected
// (lower case); 0 when the port has no holder or another program holds it.
qint64 gracefulStopTarget(const QString& port, const QString& expected, const core::TAssocArray& port2pid,
                          const core::TAssocArray& port2way);

// The database programs the stop waits for (lower case; PostgreSQL only when not exiting).
QStringList databaseWaitPaths(const core::TAssocArray& settings, const QString& rootDir, bool exiting);

// Stops (SIGSTOP) every process of the server programs before they are killed: a master process
// (Nginx, Apache) that sees a worker end would otherwise start a new one the kill never sees.
// Returns the pids stopped.
QList<qint64> freezeServerExecutables(qint64 ownPid);

// The server programs of the selection that still run (after the stop's kill): their paths.
QStringList stillRunningServers();
