#pragma once

#include "AssocArray.h"

#include "platform/Proc.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace core {

// What the kill routines need from the system: fresh snapshots and one termination. Tests hand in
// their own to check which processes a routine would end.
struct KillOps {
    std::function<platform::ProcSnapshot()> snapshot;
    std::function<void(const platform::ProcEntry&)> terminate;
    qint64 ownPid = 0;
};

// The real system: snapshots from the registry's /proc root, SIGKILL, this process's pid.
KillOps systemKillOps();

// Never ended by the tree termination: the system's own process names, pids 0 to 4 (init among them),
// kernel threads and the panel itself.
bool isSparedProcess(const platform::ProcEntry& e, qint64 ownPid);

// Ends every process whose table path (pid2way) is one of Paths, with its children and grandchildren
// of the same executable file name; other programs it started survive. The panel itself is skipped.
void killByPathsWith(const QStringList& Paths, const TAssocArray& pid2way, const KillOps& ops);

// Ends ProcessId and three generations below it; spared processes are passed over with their
// descendants (a spared target still loses its children). Targets 0 to 4 end nothing at all: their
// children are the whole system.
void killProcessTreeWith(qint64 ProcessId, const KillOps& ops);

// The same on the real system, after a refresh of the process tables for KillByPaths. Always true.
bool KillByPaths(const QStringList& Paths);
bool KillProcessTree(qint64 ProcessId);

} // namespace core
