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
#include "platform/OpenedFile.h"
#include "platform/Os.h"
#include "platform/Proc.h"
#include "platform/Reboot.h"
#include "platform/Shell.h"
#include "windows/Progress.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProgressBar>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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
        struct stat st {
        };
        if (::lstat(QFile::encodeName(installerPath(rootDir, step)).constData(), &st) == 0)
            return true;
    }
    return false;
}

OpenedInstaller::OpenedInstaller(OpenedInstaller&& other) noexcept
    : present(other.present), refusal(std::move(other.refusal)), fd(std::exchange(other.fd, -1))
{
}

OpenedInstaller& OpenedInstaller::operator=(OpenedInstaller&& other) noexcept
{
    if (this != &other) {
        if (fd >= 0)
            ::close(fd);
        present = other.present;
        refusal = std::move(other.refusal);
        fd = std::exchange(other.fd, -1);
    }
    return *this;
}

OpenedInstaller::~OpenedInstaller()
{
    if (fd >= 0)
        ::close(fd);
}

// Whether anyone but root, user and the owner may write to the file or folder open at fd: its mode
// bits, and its access ACL where it has one (the mode's group bits are then the ACL's mask).
bool othersMayWrite(int fd, const struct stat& st, uid_t user)
{
    // An O_PATH descriptor reads no attribute itself; its /proc link names the very same file.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    static const char kAcl[] = "system.posix_acl_access";
    QByteArray acl(1024, '\0');
    ssize_t n = ::getxattr(self.constData(), kAcl, acl.data(), static_cast<size_t>(acl.size()));
    if (n < 0 && errno == ERANGE) {
        n = ::getxattr(self.constData(), kAcl, nullptr, 0);
        if (n > 0) {
            acl.resize(n);
            n = ::getxattr(self.constData(), kAcl, acl.data(), static_cast<size_t>(acl.size()));
        }
    }
    if (n < 0) {
        // Without an ACL the mode says all; an ACL that cannot be read is not trusted.
        if (errno != ENODATA && errno != ENOTSUP)
            return true;
        return (st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && st.st_gid != 0);
    }
    // A version-2 header, then entries of tag (16 bits), permissions (16 bits) and id (32 bits).
    const auto* bytes = reinterpret_cast<const uchar*>(acl.constData());
    if (n < 4 || (n - 4) % 8 != 0 || qFromLittleEndian<quint32>(bytes) != 2)
        return true;
    enum : quint16 { UserObj = 0x01, User = 0x02, GroupObj = 0x04, Group = 0x08, Mask = 0x10, Other = 0x20 };
    constexpr quint16 kWrite = 2;
    quint16 mask = 7;
    for (ssize_t at = 4; at < n; at += 8) {
        if (qFromLittleEndian<quint16>(bytes + at) == Mask)
            mask = qFromLittleEndian<quint16>(bytes + at + 2);
    }
    for (ssize_t at = 4; at < n; at += 8) {
        const quint16 tag = qFromLittleEndian<quint16>(bytes + at);
        const bool writes = (qFromLittleEndian<quint16>(bytes + at + 2) & kWrite) != 0;
        const quint32 id = qFromLittleEndian<quint32>(bytes + at + 4);
        const bool masked = (mask & kWrite) == 0;
        switch (tag) {
        case UserObj:
        case Mask:
            break;
        case User:
            if (writes && !masked && id != 0 && id != user)
                return true;
            break;
        case GroupObj:
            if (writes && !masked && st.st_gid != 0)
                return true;
            break;
        case Group:
            if (writes && !masked && id != 0)
                return true;
            break;
        case Other:
            if (writes)
                return true;
            break;
        default:
            return true; // an entry of a kind not known here
        }
    }
    return false;
}

namespace
{

// An open descriptor that closes itself.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

QString systemError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

namespace
{

// The refusals of one walk, each with the place it names.
struct WalkTexts {
    std::function<QString(const QString&)> link;   // a link on the way
    std::function<QString(const QString&)> folder; // a folder that others can change
    std::function<QString()> notFile;              // the end is no ordinary file
    std::function<QString()> notOwned;             // the end belongs neither to root nor to the user
    std::function<QString()> changeable;           // others can change the end
    std::function<QString(int)> failed;            // a system error
};

// Opens path from "/" down one name at a time, each below what was checked and never through a link,
// and checks every folder on the way and the file at its end: a folder or file of another user than
// root and user, or one that anyone else may write to (mode bits or ACL entries), is refused. A sticky
// folder is the exception: others may add names to it but not change the entries of root or the user,
// and the next entry's owner is checked in its turn.
OpenedInstaller openChecked(const QString& path, uid_t user, const WalkTexts& texts)
{
    OpenedInstaller out;
    struct stat st {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return out;
    out.present = true;
    const QStringList names = QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    Fd dir(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    QString where = QStringLiteral("/");
    for (qsizetype i = 0; i <= names.size(); ++i) {
        if (dir.fd < 0) {
            const int err = errno;
            if (err == ENOENT)
                return OpenedInstaller(); // gone meanwhile
            out.refusal = err == ELOOP || err == ENOTDIR ? texts.link(where) : texts.failed(err);
            return out;
        }
        if (::fstat(dir.fd, &st) != 0) {
            out.refusal = texts.failed(errno);
            return out;
        }
        const bool isFile = i == names.size();
        if (isFile && !S_ISREG(st.st_mode)) {
            out.refusal = texts.notFile();
            return out;
        }
        if (isFile && st.st_uid != 0 && st.st_uid != user) {
            out.refusal = texts.notOwned();
            return out;
        }
        const bool sticky = !isFile && (st.st_mode & S_ISVTX) != 0;
        if ((st.st_uid != 0 && st.st_uid != user) || (!sticky && othersMayWrite(dir.fd, st, user))) {
            out.refusal = isFile ? texts.changeable() : texts.folder(where);
            return out;
        }
        if (isFile)
            break;
        const bool last = i + 1 == names.size();
        const int flags = O_PATH | O_NOFOLLOW | O_CLOEXEC | (last ? 0 : O_DIRECTORY);
        Fd next(::openat(dir.fd, QFile::encodeName(names[i]).constData(), flags));
        const int err = errno;
        where = QLatin1Char('/') + names.mid(0, i + 1).join(QLatin1Char('/'));
        if (next.fd >= 0 && last && ::fstat(next.fd, &st) == 0 && S_ISLNK(st.st_mode)) {
            // O_PATH with O_NOFOLLOW opens the link itself.
            out.refusal = texts.link(where);
            return out;
        }
        std::swap(dir.fd, next.fd);
        errno = err;
    }
    out.fd = dir.release();
    return out;
}

} // namespace

OpenedInstaller openInstaller(const QString& rootDir, const InstallerStep& step, uid_t user)
{
    // It would run as root: whoever can change it, or a folder on its way from "/", could run anything
    // as root.
    const QString path = installerPath(rootDir, step);
    WalkTexts texts;
    texts.link = [&](const QString& link) {
        return core::langFormat("sv2455",
                                "The installer {1} was not started: {2} is a link, and only what lies in the folder "
                                "itself may run with administrator rights.",
                                {path, link});
    };
    texts.folder = [&](const QString& folder) {
        return core::langFormat("sv2456",
                                "The installer {1} was not started: other users can change the folder {2}, and the "
                                "installer would run with administrator rights. Take their write permission away "
                                "(chmod go-w) and try again.",
                                {path, folder});
    };
    texts.notFile = [&] {
        return core::langFormat("sv2457", "The installer {1} was not started: it is not an ordinary file.", {path});
    };
    texts.notOwned = [&] {
        return core::langFormat("sv2450",
                                "The installer {1} was not started: it belongs neither to the administrator (root) "
                                "nor to you, and it would run with administrator rights.",
                                {path});
    };
    texts.changeable = [&] {
        return core::langFormat("sv2451",
                                "The installer {1} was not started: other users can change it, and it would run with "
                                "administrator rights. Take their write permission away (chmod go-w) and try again.",
                                {path});
    };
    texts.failed = [&](int err) {
        return core::langFormat("sv2452", "The installer {1} could not be started: {2}", {path, systemError(err)});
    };
    return openChecked(path, user, texts);
}

QString programRefusal(const QString& program, uid_t user)
{
    // pkexec is handed the program by its path: whoever can change a folder on that path could put a
    // program of their own there, and it would run as root.
    WalkTexts texts;
    texts.link = [&](const QString& link) {
        return core::langFormat("sv2470",
                                "{1} was not started with administrator rights: {2} is a link on its way, and what "
                                "runs with these rights must be reached without one.",
                                {program, link});
    };
    texts.folder = [&](const QString& folder) {
        return core::langFormat("sv2471",
                                "{1} was not started with administrator rights: other users can change the folder "
                                "{2} and put another program in its place. Take their write permission away (chmod "
                                "go-w) or move the folder elsewhere, and try again.",
                                {program, folder});
    };
    const auto changeable = [&] {
        return core::langFormat("sv2472",
                                "{1} was not started with administrator rights: other users can change it, or it is "
                                "no ordinary file of yours or of the administrator (root).",
                                {program});
    };
    texts.notFile = changeable;
    texts.notOwned = changeable;
    texts.changeable = changeable;
    texts.failed = [&](int err) {
        return core::langFormat("sv2473", "{1} was not started with administrator rights: {2}",
                                {program, systemError(err)});
    };
    OpenedInstaller opened = openChecked(program, user, texts);
    if (!opened.present)
        return texts.failed(ENOENT);
    return opened.refusal;
}

QString refusalOf(const QString& rootDir, const InstallerStep& step, uid_t user)
{
    return openInstaller(rootDir, step, user).refusal;
}

QString firstRefusal(const QString& rootDir, uid_t user)
{
    for (const InstallerStep& step : installerSteps()) {
        const QString why = refusalOf(rootDir, step, user);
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

QString helperSocketPath(const QString& instanceCaption, const QString& passedRuntimeDir)
{
    const uid_t user = invokingUser();
    // The folder the panel named, when it is the user's: the panel listens there.
    struct stat st {
    };
    if (QDir::isAbsolutePath(passedRuntimeDir) && ::stat(QFile::encodeName(passedRuntimeDir).constData(), &st) == 0 &&
        S_ISDIR(st.st_mode) && st.st_uid == user)
        return QDir::cleanPath(passedRuntimeDir) + QLatin1Char('/') + instanceCaption;
    if (user == ::geteuid())
        return channel::socketPathFor(instanceCaption);
    const passwd* pw = ::getpwuid(user);
    const QString name = pw != nullptr ? QString::fromLocal8Bit(pw->pw_name) : QString::number(user);
    return QDir::tempPath() + QStringLiteral("/runtime-") + name + QLatin1Char('/') + instanceCaption;
}

QStringList runInstallers(const QString& rootDir, const QList<InstallerStep>& steps, uid_t user)
{
    QStringList started;
    for (const InstallerStep& step : steps) {
        const QString path = installerPath(rootDir, step);
        // Looked at again right before the start, on the file that then runs: the check of the offer
        // was a while ago.
        const OpenedInstaller file = openInstaller(rootDir, step, user);
        if (!file.present)
            continue;
        if (!file.refusal.isEmpty()) {
            core::logLine(file.refusal);
            continue;
        }
        core::debugLine(QStringLiteral("Запуск установщика ") + path);
        QString error;
        const qint64 pid = platform::startOpenedFile(file.fd, QStringList{path} << step.args, step.script, &error);
        if (pid <= 0) {
            core::logLine(core::langFormat("sv2452", "The installer {1} could not be started: {2}", {path, error}));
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
    // Either way the copy runs as root from the program's path, so the path is checked first.
    QString notStarted;
    if (!IsAdmin)
        notStarted = RunElevated(ProgramFile, true);
    else if ((notStarted = runtimesetup::programRefusal(ProgramFile, ::getuid())).isEmpty())
        platform::shell().startProgram(ProgramFile, {QStringLiteral("/setup")}, QString());
    if (!notStarted.isEmpty())
        platform::messageBox(platform::MsgType::Error, notStarted, platform::Button::OK, platform::Button::None,
                             AppTitle);
}

namespace
{

// Tells the panel of user how far the installers are. As root for another user, the socket lies in a
// folder that user named, and its name may lead to any socket of the system: the command goes only to
// a listener of that user.
void tellPanel(const QString& socketPath, const QString& text, uid_t user)
{
    if (user == ::geteuid()) {
        channel::sendCommand(socketPath, text);
        return;
    }
    constexpr int kWaitMs = 30000;
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(kWaitMs))
        return;
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        peer.uid != user) {
        socket.abort();
        return;
    }
    socket.write(channel::encodeCommand(text));
    // As the panel's own copies do: on only once the panel has taken it.
    if (socket.waitForBytesWritten(kWaitMs))
        socket.waitForReadyRead(kWaitMs);
    socket.disconnectFromServer();
}

} // namespace

int TForm4::RunSetupCopy()
{
    setWindowTitle(QStringLiteral("tavrix help process"));
    // The panel names its runtime folder after the switch: pkexec hands nothing of its session on.
    const QStringList args = QCoreApplication::arguments();
    const QString socket = runtimesetup::helperSocketPath(
        InstanceCaption, args.value(1) == QLatin1String("/setup") ? args.value(2) : QString());
    if (!IsAdmin) {
        channel::sendCommand(socket, QStringLiteral("/nosetup"));
        return 0;
    }
    const uid_t user = runtimesetup::invokingUser();
    if (user != ::geteuid()) {
        // The log this copy may start belongs to the user, whose panel goes on writing it.
        const passwd* pw = ::getpwuid(user);
        core::setLogOwner(user, pw != nullptr ? pw->pw_gid : static_cast<gid_t>(-1));
    }
    // Nothing is announced for installers that are not run: the panel would show a progress for nothing.
    const QString refused = runtimesetup::firstRefusal(RootDir(), user);
    if (!refused.isEmpty()) {
        core::logLine(refused);
        platform::messageBox(platform::MsgType::Error, refused, platform::Button::OK, platform::Button::None, AppTitle);
        return startup::kExitError;
    }
    tellPanel(socket, QStringLiteral("/setup"), user);
    runtimesetup::runInstallers(RootDir(), runtimesetup::installerSteps(), user);
    tellPanel(socket, QStringLiteral("/end"), user);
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
