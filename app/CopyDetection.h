#pragma once

#include <QString>

namespace startup
{

// Whether another copy of the same program file already runs: the process tables are read until
// they list this process (at most about 10 s, after which this copy counts as the first), then the
// copies under exeHash are counted.
bool DetectSecondCopy(const QString& exeHash, qint64 ownPid);

// "/wait": the copy that an elevated restart started waits up to 11 passes of 500 ms for the copy
// that started it to end. True when two or more copies still run after the passes.
bool WaitForOlderCopy(const QString& exeHash);

} // namespace startup
