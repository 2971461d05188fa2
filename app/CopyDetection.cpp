#include "CopyDetection.h"

#include "core/ProcessRegistry.h"
#include "general.h"

namespace startup
{

namespace
{

int copiesRunning(const QString& exeHash)
{
    return core::processTables().Hash2count.value(exeHash, QStringLiteral("0")).toInt();
}

} // namespace

bool DetectSecondCopy(const QString& exeHash, qint64 ownPid)
{
    const QString own = QString::number(ownPid);
    core::RefreshProcessTables(false, false, false);
    // A snapshot that never lists this process would be polled for ever; after 50 tries (10 s) this
    // copy counts as the first.
    for (int i = 0; i < 50; ++i) {
        const core::ProcessTables& t = core::processTables();
        if (t.Pid2way.IsSet(own) || t.Hash2count.IsSet(exeHash))
            break;
        TForm4::SleepM(200);
        core::RefreshProcessTables(false, false, false);
    }
    return copiesRunning(exeHash) >= 2;
}

bool WaitForOlderCopy(const QString& exeHash)
{
    bool second = true;
    for (int pass = 0; pass < 11 && second; ++pass) {
        core::RefreshProcessTables(false, false, false);
        if (copiesRunning(exeHash) < 2)
            second = false;
        else
            TForm4::SleepM(500);
    }
    return second;
}

} // namespace startup
