#pragma once

// The runtime installers of modules/system: which run, with what, how long they are waited for, which
// files may run with administrator rights at all, and the progress the running panel shows meanwhile.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

#include <sys/stat.h>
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
// True when at least one installer is there (a link counts: it is refused when offered).
bool anyInstallerPresent(const QString& rootDir);

// An installer opened to run as root: what was checked is what runs, whatever its path names later.
class OpenedInstaller
{
public:
    OpenedInstaller() = default;
    OpenedInstaller(OpenedInstaller&& other) noexcept;
    OpenedInstaller& operator=(OpenedInstaller&& other) noexcept;
    OpenedInstaller(const OpenedInstaller&) = delete;
    OpenedInstaller& operator=(const OpenedInstaller&) = delete;
    ~OpenedInstaller();

    bool present = false; // something lies at its path
    QString refusal;      // why it must not run; empty when it may (or is not there)
    int fd = -1;          // the checked file (O_PATH), when it may run
};

// Opens the installer of step without following any link from "/" down, and checks the file and each
// folder on its way from "/": a link, a file that is no ordinary one, an owner other than root or
// user, or write access for anyone else (mode bits or ACL entries; a sticky folder excepted) is refused.
OpenedInstaller openInstaller(const QString& rootDir, const InstallerStep& step, uid_t user);
// Why the installer must not run with administrator rights; empty when it may, or when it is not there.
QString refusalOf(const QString& rootDir, const InstallerStep& step, uid_t user);
// The refusal of the first present installer that is refused; empty when none is.
QString firstRefusal(const QString& rootDir, uid_t user);

// Why program must not be handed to pkexec for user, which starts whatever its path then names:
// the same check as an installer's, from "/" down to the program. Empty when it may.
QString programRefusal(const QString& program, uid_t user);

// Whether anyone but root, user and the owner may write to the file or folder open at fd (O_PATH will
// do): its mode bits, and its access ACL where it has one.
bool othersMayWrite(int fd, const struct stat& st, uid_t user);

// The user the installers are run for: the one pkexec names, else the own real user.
uid_t invokingUser();
// The panel's command socket as seen from the copy that runs the installers. Under pkexec that copy is
// root with a clean environment: the panel hands its runtime folder on as an argument, taken when it
// belongs to the user; else the panel listens where Qt puts a user's runtime folder without one.
QString helperSocketPath(const QString& instanceCaption, const QString& passedRuntimeDir);

// Starts the present installers in order, each only when it is not refused for user, from the file
// that was checked, and waits for the waited ones as long as their step says. Returns the paths started.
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
