#pragma once

// The runtime installers of modules/system: which run, with what, how long they are waited for, which
// files may run with administrator rights at all, and the progress the running panel shows meanwhile.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

#include <sys/types.h>

namespace runtimesetup
{

struct InstallerStep {
    QString file;        // below modules/system/
    QStringList args;    // as the installer takes them
    bool script = false; // run by /bin/sh and not waited for
    int waitSeconds = 0; // else waited for about this long to end
};

// The installers in the order they run.
QList<InstallerStep> installerSteps();
QString installerPath(const QString& rootDir, const InstallerStep& step);
// True when at least one installer file exists.
bool anyInstallerPresent(const QString& rootDir);

// Why the file must not run with administrator rights (another user could change it, or it belongs to
// neither root nor user); empty when it may, or when it does not exist.
QString refusalOf(const QString& path, uid_t user);
// The refusal of the first present installer that is refused; empty when none is.
QString firstRefusal(const QString& rootDir, uid_t user);

// The user the installers are run for: the one pkexec names, else the own real user.
uid_t invokingUser();
// The panel's command socket as seen from the copy that runs the installers: under pkexec that copy is
// root, while the panel listens in its user's runtime folder.
QString helperSocketPath(const QString& instanceCaption);

// Starts the present installers in order, each only when it is not refused for user, and waits for
// the waited ones as long as their step says. Returns the paths started.
QStringList runInstallers(const QString& rootDir, const QList<InstallerStep>& steps, uid_t user);

// The progress bar of the display: its maximum, the start position (3 % of it, halves to even) and
// the position it creeps up to until the installers have ended.
struct ProgressPlan {
    int maximum = 0;
    int start = 0;
    int ceiling = 0;
};
ProgressPlan progressPlan(bool win64);

} // namespace runtimesetup
