#pragma once

#include "core/AssocArray.h"

#include <QString>
#include <QStringList>

// The 15 server programs of the current module selection, in their fixed order, as full paths under
// the program folder (never the virtual drive). A module set to "none" gives a path that matches no
// process.
QStringList ServerExecutables(const QString& rootDir, const core::TAssocArray& settings);

// Ends every running process of ServerExecutables (with its same-named children), then waits up to
// 31 checks, 500 ms apart, until none of them runs. The wait never fails.
void KillServerExecutables();
