#include "ProcessKill.h"

#include "Log.h"
#include "ProcessRegistry.h"

#include <unistd.h>

namespace core {

namespace {

QString fileName(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

void logTermination(const platform::ProcEntry& e)
{
    debugLine(QStringLiteral("Терминация процесса ") + QString::number(e.pid) + QStringLiteral(" - ") + e.name);
}

} // namespace

KillOps systemKillOps()
{
    KillOps ops;
    ops.snapshot = [] { return platform::processSnapshot(processTables().ProcRoot); };
    ops.terminate = [](const platform::ProcEntry& e) { platform::terminateProcess(e.pid, e.startTime); };
    ops.ownPid = ::getpid();
    return ops;
}

bool isSparedProcess(const platform::ProcEntry& e, qint64 ownPid)
{
    static const QStringList names = {QStringLiteral("system"),       QStringLiteral("[system process]"),
                                      QStringLiteral("services.exe"), QStringLiteral("smss.exe"),
                                      QStringLiteral("csrss.exe"),    QStringLiteral("svchost.exe")};
    return e.pid <= 4 || e.pid == ownPid || e.kernelThread || names.contains(e.name.toLower());
}

void killByPathsWith(const QStringList& Paths, const TAssocArray& pid2way, const KillOps& ops)
{
    const auto terminate = [&](const platform::ProcEntry& e) {
        if (e.pid != ops.ownPid)
            ops.terminate(e);
        logTermination(e);
    };
    for (const platform::ProcEntry& p : ops.snapshot()) {
        const QString pid = QString::number(p.pid);
        for (const QString& path : Paths) {
            const QString name = fileName(path).toLower();
            if (!pid2way.IsSet(pid) || pid2way.GetVar(pid) != path.toLower() || p.name.toLower() != name)
                continue;
            for (const platform::ProcEntry& c : ops.snapshot()) {
                if (c.ppid != p.pid || c.name.toLower() != name)
                    continue;
                for (const platform::ProcEntry& g : ops.snapshot())
                    if (g.ppid == c.pid && g.name.toLower() == name)
                        terminate(g);
                terminate(c);
            }
            terminate(p);
        }
    }
}

void killProcessTreeWith(qint64 ProcessId, const KillOps& ops)
{
    if (ProcessId <= 4)
        return;
    const auto spared = [&](const platform::ProcEntry& e) { return isSparedProcess(e, ops.ownPid); };
    const auto terminate = [&](const platform::ProcEntry& e) {
        logTermination(e);
        ops.terminate(e);
    };
    for (const platform::ProcEntry& p : ops.snapshot()) {
        if (spared(p))
            continue;
        if (p.ppid == ProcessId) {
            for (const platform::ProcEntry& c : ops.snapshot()) {
                if (c.ppid != p.pid || spared(c))
                    continue;
                for (const platform::ProcEntry& g : ops.snapshot())
                    if (g.ppid == c.pid && !spared(g))
                        terminate(g);
                terminate(c);
            }
            terminate(p);
        } else if (p.pid == ProcessId) {
            terminate(p);
        }
    }
}

bool KillByPaths(const QStringList& Paths)
{
    RefreshProcessTables(false, false, false);
    debugLine(QStringLiteral("Убиваем процессы согласно полученного списка путей и их детей тоже"));
    killByPathsWith(Paths, processTables().Pid2way, systemKillOps());
    return true;
}

bool KillProcessTree(qint64 ProcessId)
{
    debugLine(QStringLiteral("Убиваем процесс по PID и его детей тоже"));
    killProcessTreeWith(ProcessId, systemKillOps());
    return true;
}

} // namespace core
