#include "RuntimeSetup.h"

#include "CommandChannel.h"
#include "Elevation.h"
#include "StartupRules.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "core/ProcessKillWait.h"
#include "core/ProcessRegistry.h"
#include "general.h"
#include "platform/Dialogs.h"
#include "platform/Os.h"
#include "platform/Proc.h"
#include "platform/Reboot.h"
#include "platform/Shell.h"
#include "windows/Progress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProgressBar>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace runtimesetup
{

QList<InstallerStep> installerSteps()
{
    return {
        {QStringLiteral("setup-0.sh"), {}, true, 0},
        {QStringLiteral("setup-1"), {QStringLiteral("-y"), QStringLiteral("-gm2"), QStringLiteral("-fm0")}, false, 120},
        {QStringLiteral("setup-2"), {QStringLiteral("/S")}, false, 1200},
    };
}

QString installerPath(const QString& rootDir, const InstallerStep& step)
{
    return rootDir + QStringLiteral("/modules/system/") + step.file;
}

bool anyInstallerPresent(const QString& rootDir)
{
    for (const InstallerStep& step : installerSteps()) {
        if (QFileInfo::exists(installerPath(rootDir, step)))
            return true;
    }
    return false;
}

QString refusalOf(const QString& path, uid_t user)
{
    struct stat st {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    // It would run as root: whoever can change it could run anything as root.
    if (st.st_uid != 0 && st.st_uid != user)
        return core::langFormat("sv2450",
                                "The installer {1} was not started: it belongs neither to the administrator (root) "
                                "nor to you, and it would run with administrator rights.",
                                {path});
    if ((st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && st.st_gid != 0))
        return core::langFormat("sv2451",
                                "The installer {1} was not started: other users can change it, and it would run with "
                                "administrator rights. Take their write permission away (chmod go-w) and try again.",
                                {path});
    return QString();
}

QString firstRefusal(const QString& rootDir, uid_t user)
{
    for (const InstallerStep& step : installerSteps()) {
        const QString why = refusalOf(installerPath(rootDir, step), user);
        if (!why.isEmpty())
            return why;
    }
    return QString();
}

uid_t invokingUser()
{
    bool ok = false;
    const uint uid = qEnvironmentVariable("PKEXEC_UID").toUInt(&ok);
    return ok ? static_cast<uid_t>(uid) : ::getuid();
}

QString helperSocketPath(const QString& instanceCaption)
{
    const uid_t user = invokingUser();
    if (user == ::geteuid())
        return channel::socketPathFor(instanceCaption);
    // The runtime folder pkexec was handed is the user's when it belongs to the user; else the panel
    // listens where Qt puts a user's runtime folder without one.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    struct stat st {
    };
    if (!runtime.isEmpty() && ::stat(QFile::encodeName(runtime).constData(), &st) == 0 && st.st_uid == user)
        return runtime + QLatin1Char('/') + instanceCaption;
    const passwd* pw = ::getpwuid(user);
    const QString name = pw != nullptr ? QString::fromLocal8Bit(pw->pw_name) : QString::number(user);
    return QDir::tempPath() + QStringLiteral("/runtime-") + name + QLatin1Char('/') + instanceCaption;
}

QStringList runInstallers(const QString& rootDir, const QList<InstallerStep>& steps, uid_t user)
{
    QStringList started;
    for (const InstallerStep& step : steps) {
        const QString path = installerPath(rootDir, step);
        if (!QFileInfo::exists(path))
            continue;
        // Looked at again right before the start: the check of the offer was a while ago.
        const QString refused = refusalOf(path, user);
        if (!refused.isEmpty()) {
            core::logLine(refused);
            continue;
        }
        QProcess p;
        if (step.script) {
            p.setProgram(QStringLiteral("/bin/sh"));
            p.setArguments({path});
        } else {
            p.setProgram(path);
            p.setArguments(step.args);
        }
        p.setStandardInputFile(QProcess::nullDevice());
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        qint64 pid = 0;
        core::debugLine(QStringLiteral("Запуск установщика ") + path);
        if (!p.startDetached(&pid)) {
            core::logLine(
                core::langFormat("sv2452", "The installer {1} could not be started: {2}", {path, p.errorString()}));
            continue;
        }
        started << path;
        if (step.script)
            continue;
        // Started here, so it has appeared: only its end is waited for, in the polls of a process wait.
        const quint64 since = platform::processStartTime(pid);
        core::debugLine(QStringLiteral("Начало ожидания процесса ") + path);
        core::waitForProcessWith(
            -1, step.waitSeconds, [&] { return since != 0 && platform::processStartTime(pid) == since; },
            [&](int ms) { core::SleepUntilEnded({pid}, ms); });
        core::debugLine(QStringLiteral("Конец ожидания процесса ") + path);
    }
    return started;
}

ProgressPlan progressPlan(bool win64)
{
    ProgressPlan plan;
    plan.maximum = win64 ? 900 : 450;
    // 3 % of the maximum, a half rounded to the even neighbour.
    const int hundredths = 3 * plan.maximum;
    plan.start = hundredths / 100;
    const int rest = hundredths % 100;
    if (rest > 50 || (rest == 50 && plan.start % 2 != 0))
        ++plan.start;
    plan.ceiling = plan.maximum - plan.start;
    return plan;
}

} // namespace runtimesetup

namespace
{

QString sv(const char* key)
{
    return core::langText(QString::fromLatin1(key));
}

} // namespace

void TForm4::MMVC(QObject*)
{
    if (!runtimesetup::anyInstallerPresent(RootDir()))
        return;
    const QString refused = runtimesetup::firstRefusal(RootDir(), ::getuid());
    if (!refused.isEmpty()) {
        platform::messageBox(platform::MsgType::Error, refused, platform::Button::OK, platform::Button::None, AppTitle);
        return;
    }
    platform::Message m;
    m.type = platform::MsgType::Warning;
    m.text = sv("sv213") + QStringLiteral("\r\n") + sv("sv194");
    m.caption = AppTitle;
    m.buttons = platform::Button::OK | platform::Button::Cancel;
    if (platform::messageBox(m) != platform::Button::OK || Exiting)
        return;
    if (IsAdmin)
        platform::shell().startProgram(ProgramFile, {QStringLiteral("/setup")}, QString());
    else
        RunElevated(ProgramFile, true);
}

int TForm4::RunSetupCopy()
{
    setWindowTitle(QStringLiteral("tavrix help process"));
    const QString socket = runtimesetup::helperSocketPath(InstanceCaption);
    if (!IsAdmin) {
        channel::sendCommand(socket, QStringLiteral("/nosetup"));
        return 0;
    }
    // Nothing is announced for installers that are not run: the panel would show a progress for nothing.
    const uid_t user = runtimesetup::invokingUser();
    const QString refused = runtimesetup::firstRefusal(RootDir(), user);
    if (!refused.isEmpty()) {
        core::logLine(refused);
        platform::messageBox(platform::MsgType::Error, refused, platform::Button::OK, platform::Button::None, AppTitle);
        return startup::kExitError;
    }
    channel::sendCommand(socket, QStringLiteral("/setup"));
    runtimesetup::runInstallers(RootDir(), runtimesetup::installerSteps(), user);
    channel::sendCommand(socket, QStringLiteral("/end"));
    SleepS(1, 10);
    return 0;
}

void TForm4::NoteSetupHelper(qint64 pid)
{
    SetupHelperPid = pid;
    SetupHelperStart = platform::processStartTime(pid);
}

bool TForm4::SetupHelperGone() const
{
    return SetupHelperStart == 0 || platform::processStartTime(SetupHelperPid) != SetupHelperStart;
}

void TForm4::ShowSetupProgress()
{
    const runtimesetup::InstallerStep last = runtimesetup::installerSteps().constLast();
    if (QFileInfo::exists(runtimesetup::installerPath(RootDir(), last))) {
        const TServerState before = ServerState;
        ServerState = stBusy;
        SetTrayImage(1);
        SetupRunning = true;
        const runtimesetup::ProgressPlan plan = runtimesetup::progressPlan(platform::IsWin64());
        // The window of the long operations, so that the taskbar progress reaches the launcher too.
        Progress progress = Progress::window();
        // The bar is set before the window shows, so it never shows a stale position.
        progress.reset();
        progress.setTotal(plan.maximum);
        progress.setPosition(plan.start);
        progress.show(sv("sv285") + QStringLiteral(" Microsoft VC++ Runtime & Patches"));
        while (SetupRunning) {
            SleepS(1, 10);
            // A copy that died before its "/end", or an "/end" that came before this display began,
            // would otherwise keep the panel busy for good.
            if (!SetupRunning || Exiting)
                break;
            if (SetupHelperGone()) {
                core::logLine(core::langFormat("sv2453", "The installers' helper process has ended"));
                SetupRunning = false;
                break;
            }
            if (progress.bar() && progress.bar()->value() < plan.ceiling)
                progress.advance();
        }
        progress.complete();
        SleepM(1500);
        progress.hide();
        ServerState = before;
        SetTrayImage(before);
    } else {
        SleepM(2000);
    }
    platform::Message m;
    m.type = platform::MsgType::Warning;
    m.text = sv("sv196");
    m.caption = AppTitle;
    m.buttons = platform::Button::OK | platform::Button::Cancel;
    // A box nobody can answer takes its default: that must never restart the computer.
    m.defaultButton = platform::Button::Cancel;
    if (platform::messageBox(m) != platform::Button::OK || Exiting)
        return;
    core::SetPrivilege(QStringLiteral("SeDebugPrivilege"), false);
    core::SetPrivilege(QStringLiteral("SeShutdownPrivilege"), true);
    QString error;
    if (!platform::rebooter().reboot(&error)) {
        const QString text = core::langFormat("sv2454", "The computer could not be restarted: {1}", {error});
        core::logLine(text);
        platform::messageBox(platform::MsgType::Error, text, platform::Button::OK, platform::Button::None, AppTitle);
    }
}
