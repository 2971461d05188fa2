#pragma once

#include "AssocArray.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace core {

// The pids that pid2way lists under one of lowerPaths (paths in lower case), in table order.
QList<qint64> pidsRunning(const QStringList& lowerPaths, const TAssocArray& pid2way);

// The panel's 500 ms wait between two checks for processes to end, made no longer than needed: it
// writes SleepM's line and processes events in the same ten slices, but returns as soon as every one
// of pids has ended (exited; reaping them is their parent's business). With nothing to wait for, or
// where the system cannot watch a process, it simply sleeps the whole pause. True when all ended.
bool SleepUntilEnded(const QList<qint64>& pids, int pause);

// WaitForProcess with the same polls and lines, whose pauses of the end phase last only until the
// process seen running has exited.
void WaitForProcessEnded(int StartSeconds, int StopSeconds, const QString& ExePath);

} // namespace core
