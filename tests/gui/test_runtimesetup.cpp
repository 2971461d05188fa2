// The runtime installers: the offer, the elevated copy that runs scripted installer files and reports to
// the panel, and the panel's progress display and restart question, with real processes and sockets.

#include "PanelTree.h"
#include "app/CommandChannel.h"
#include "app/PanelApplication.h"
#include "app/RuntimeSetup.h"
#include "app/StartupRules.h"
#include "app/general.h"
#include "core/Globals.h"
#include "platform/Elevation.h"
#include "platform/Os.h"
#include "platform/Reboot.h"
#include "platform/Shell.h"
#include "windows/TForm15.h"

#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QProcess>
#include <QProgressBar>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using paneltest::PanelTree;
using paneltest::RecordingDialogs;

namespace
{

constexpr uid_t kNobody = 65534;

// An installer that notes its start (with its arguments) and its end in the tree's file "log".
QString installer(const testsupport::TempTree& t, const QString& name, const QString& tag, int seconds,
                  QFile::Permissions mode = QFile::Permissions(0x7755))
{
    const QString log = t.file(QStringLiteral("log"));
    const QString body = QStringLiteral("#!/bin/sh\necho \"%1 $*\" >> '%2'\nsleep %3\necho \"%1 end\" >> '%2'\n")
                             .arg(tag, log)
                             .arg(seconds);
    const QString path = t.write(QStringLiteral("modules/system/") + name, body.toUtf8());
    QFile::setPermissions(path, mode);
    return path;
}

QStringList logLines(const testsupport::TempTree& t)
{
    return QString::fromUtf8(t.read(QStringLiteral("log"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The running panel's end of the socket, in a thread of its own: the copy under test blocks until each
// command is taken. Every command it takes is appended to the tree's log as "panel <text>".
class PanelEnd
{
public:
    PanelEnd(const QString& socketPath, const QString& log)
    {
        channel_ = new channel::CommandChannel([log](const QString& text) {
            QFile f(log);
            if (f.open(QIODevice::Append))
                f.write((QStringLiteral("panel ") + text + QLatin1Char('\n')).toUtf8());
            return true;
        });
        channel_->moveToThread(&thread_);
        thread_.start();
        bool ok = false;
        QMetaObject::invokeMethod(
            channel_, [&] { ok = channel_->listen(socketPath); }, Qt::BlockingQueuedConnection);
        EXPECT_TRUE(ok);
    }
    ~PanelEnd()
    {
        QMetaObject::invokeMethod(
            channel_, [this] { delete channel_; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }

private:
    QThread thread_;
    channel::CommandChannel* channel_ = nullptr;
};

class RuntimeSetupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        panel = std::make_unique<PanelApplication>();
        platform::setDialogs(&boxes);
        platform::setElevator(&elevator);
        platform::setShell(&shell);
        platform::setRebooter(&rebooter);
    }
    void TearDown() override
    {
        panel.reset();
        platform::setElevator(nullptr);
        platform::setShell(nullptr);
        platform::setRebooter(nullptr);
        platform::setDialogs(nullptr);
        core::globals() = core::Globals();
    }
    TForm4& started()
    {
        EXPECT_FALSE(panel->start(t.program(), QString()).has_value());
        boxes.shown.clear();
        return panel->form();
    }
    QString text(const char* key) const { return core::langText(QString::fromLatin1(key)); }

    PanelTree t;
    RecordingDialogs boxes;
    platform::RecordingElevator elevator;
    platform::RecordingShell shell;
    platform::RecordingRebooter rebooter;
    std::unique_ptr<PanelApplication> panel;
};

TEST(RuntimeSetupRules, ProgressStartsAtThreePercentAndCreepsToTheSameDistanceFromTheEnd)
{
    const runtimesetup::ProgressPlan wide = runtimesetup::progressPlan(true);
    EXPECT_EQ(wide.maximum, 900);
    EXPECT_EQ(wide.start, 27);
    EXPECT_EQ(wide.ceiling, 873);
    // 13.5 goes to the even neighbour.
    const runtimesetup::ProgressPlan narrow = runtimesetup::progressPlan(false);
    EXPECT_EQ(narrow.maximum, 450);
    EXPECT_EQ(narrow.start, 14);
    EXPECT_EQ(narrow.ceiling, 436);
}

void run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    ASSERT_TRUE(p.waitForFinished(10000));
    ASSERT_EQ(p.exitCode(), 0) << program.toStdString() << " " << args.join(QLatin1Char(' ')).toStdString() << ": "
                               << p.readAllStandardError().toStdString();
}

void chmodOf(const QString& path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// What the check says of setup-1 in a tree whose files and folders were changed as each row says; the
// installer runs for the user 1000 (as root), or for the own user.
TEST(RuntimeSetupRules, OnlyFilesThatNobodyButRootAndTheUserCanChangeMayRun)
{
    const bool root = testsupport::isRoot();
    const uid_t user = root ? 1000 : ::getuid();
    const QString system = QStringLiteral("modules/system");
    struct Row {
        const char* what;
        std::function<void(const testsupport::TempTree&)> change;
        bool refused;
        const char* named; // what the refusal names, below the tree
        bool rootOnly = false;
    };
    const auto file = [](const testsupport::TempTree& t) { return t.file(QStringLiteral("modules/system/setup-1")); };
    const Row rows[] = {
        {"0755", [](auto&) {}, false, ""},
        {"0700", [&](auto& t) { chmodOf(file(t), 0700); }, false, ""},
        {"0757", [&](auto& t) { chmodOf(file(t), 0757); }, true, "modules/system/setup-1"},
        {"0777", [&](auto& t) { chmodOf(file(t), 0777); }, true, "modules/system/setup-1"},
        // The group's write right counts unless the group is root's, whose members are administrators.
        {"0775 of another group",
         [&](auto& t) {
             ASSERT_EQ(::chown(QFile::encodeName(file(t)).constData(), static_cast<uid_t>(-1), kNobody), 0);
             chmodOf(file(t), 0775);
         },
         true, "modules/system/setup-1", true},
        {"ACL: another user writes",
         [&](auto& t) {
             run("setfacl", {"-m", "u:nobody:rwx", file(t)});
         },
         true, "modules/system/setup-1"},
        {"ACL: another group writes",
         [&](auto& t) {
             run("setfacl", {"-m", "g:nogroup:rw", file(t)});
         },
         true, "modules/system/setup-1"},
        {"ACL: the mask takes the write right away",
         [&](auto& t) {
             run("setfacl", {"-m", "u:nobody:rwx,m::r-x", file(t)});
         },
         false, ""},
        {"ACL: root's group writes",
         [&](auto& t) {
             run("setfacl", {"-m", "g:root:rwx", file(t)});
         },
         false, ""},
        {"folder of the file writable by all", [&](auto& t) { chmodOf(t.file(system), 0777); }, true, "modules/system"},
        {"folder with an ACL for another user",
         [&](auto& t) {
             run("setfacl", {"-m", "u:nobody:rwx", t.file(QStringLiteral("modules"))});
         },
         true, "modules"},
        {"the tree's root writable by all", [&](auto& t) { chmodOf(t.path(), 0777); }, true, ""},
        {"folder of a third user",
         [&](auto& t) { ASSERT_EQ(::chown(QFile::encodeName(t.file(system)).constData(), kNobody, kNobody), 0); }, true,
         "modules/system", true},
        {"file of a third user",
         [&](auto& t) { ASSERT_EQ(::chown(QFile::encodeName(file(t)).constData(), kNobody, kNobody), 0); }, true,
         "modules/system/setup-1", true},
        {"a link to a good file",
         [&](auto& t) {
             QFile::rename(file(t), t.file(QStringLiteral("modules/good")));
             ASSERT_EQ(::symlink("../good", QFile::encodeName(file(t)).constData()), 0);
         },
         true, "modules/system/setup-1"},
        {"a dangling link",
         [&](auto& t) {
             QFile::remove(file(t));
             ASSERT_EQ(::symlink("/nonexistent/setup-1", QFile::encodeName(file(t)).constData()), 0);
         },
         true, "modules/system/setup-1"},
        {"its folder a link",
         [&](auto& t) {
             QFile::rename(t.file(system), t.file(QStringLiteral("elsewhere")));
             ASSERT_EQ(::symlink("../elsewhere", QFile::encodeName(t.file(system)).constData()), 0);
         },
         true, "modules/system"},
        // Opening a FIFO to look at it would wait for a writer.
        {"a FIFO",
         [&](auto& t) {
             QFile::remove(file(t));
             ASSERT_EQ(::mkfifo(QFile::encodeName(file(t)).constData(), 0755), 0);
         },
         true, "modules/system/setup-1"},
    };
    const runtimesetup::InstallerStep step = runtimesetup::installerSteps()[1];
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.rootOnly && !root)
            continue; // only root gives files away
        testsupport::TempTree t;
        installer(t, QStringLiteral("setup-1"), QStringLiteral("setup-1"), 0);
        row.change(t);
        const QString why = runtimesetup::refusalOf(t.path(), step, user);
        EXPECT_EQ(!why.isEmpty(), row.refused) << why.toStdString();
        if (row.refused) {
            EXPECT_TRUE(why.contains(t.file(QStringLiteral("modules/system/setup-1")) + QLatin1Char(' ')))
                << why.toStdString();
            const QString named = QDir::cleanPath(t.file(QString::fromLatin1(row.named)));
            EXPECT_TRUE(why.contains(named + QLatin1Char(' ')) || why.contains(named + QLatin1Char(',')))
                << why.toStdString();
        }
        // What is refused never runs, and nothing else does.
        EXPECT_EQ(runtimesetup::runInstallers(t.path(), {step}, user).size(), row.refused ? 0 : 1);
        EXPECT_EQ(logLines(t).size(), row.refused ? 0 : 2);
        chmodOf(t.path(), 0700);
    }
    testsupport::TempTree empty;
    EXPECT_TRUE(runtimesetup::refusalOf(empty.path(), step, user).isEmpty());
    EXPECT_FALSE(runtimesetup::anyInstallerPresent(empty.path()));
    if (!root)
        return;
    // Root's own file may run for any user; a file of a third user for nobody but that user.
    testsupport::TempTree t;
    installer(t, QStringLiteral("setup-1"), QStringLiteral("setup-1"), 0);
    ASSERT_EQ(
        ::chown(QFile::encodeName(t.file(QStringLiteral("modules/system/setup-1"))).constData(), kNobody, kNobody), 0);
    EXPECT_TRUE(runtimesetup::refusalOf(t.path(), step, kNobody).isEmpty());
    const QString why = runtimesetup::refusalOf(t.path(), step, 1000);
    EXPECT_TRUE(why.contains(QStringLiteral("root"))) << why.toStdString();
}

// Environment variables for one test.
class EnvVars
{
public:
    void set(const char* name, const QByteArray& value)
    {
        saved_.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv(name, value);
    }
    ~EnvVars()
    {
        for (auto it = saved_.crbegin(); it != saved_.crend(); ++it) {
            if (it->had)
                qputenv(it->name, it->value);
            else
                qunsetenv(it->name);
        }
    }

private:
    struct Saved {
        const char* name;
        QByteArray value;
        bool had;
    };
    QList<Saved> saved_;
};

TEST(RuntimeSetupRules, ElevatedCopyFindsThePanelInTheRuntimeFolderItWasGivenWhenItIsTheUsers)
{
    EnvVars env;
    env.set("PKEXEC_UID", QByteArray::number(::geteuid()));
    EXPECT_EQ(runtimesetup::helperSocketPath(QStringLiteral("abc_"), QString()),
              channel::socketPathFor(QStringLiteral("abc_")));
    testsupport::TempTree dir;
    const QString runtime = dir.mkdir(QStringLiteral("run"));
    EXPECT_EQ(runtimesetup::helperSocketPath(QStringLiteral("abc_"), runtime), runtime + QStringLiteral("/abc_"));
    // Not a folder, or not absolute: the own one.
    EXPECT_EQ(runtimesetup::helperSocketPath(QStringLiteral("abc_"), dir.file(QStringLiteral("none"))),
              channel::socketPathFor(QStringLiteral("abc_")));
    EXPECT_EQ(runtimesetup::helperSocketPath(QStringLiteral("abc_"), QStringLiteral("run")),
              channel::socketPathFor(QStringLiteral("abc_")));
    if (!testsupport::isRoot())
        return; // only root runs for another user
    env.set("PKEXEC_UID", QByteArray::number(kNobody));
    // Root's own folder is not the user's: the panel listens where Qt puts one for the user.
    EXPECT_EQ(runtimesetup::helperSocketPath(QStringLiteral("abc_"), runtime),
              QDir::tempPath() + QStringLiteral("/runtime-nobody/abc_"));
    ASSERT_EQ(::chown(QFile::encodeName(runtime).constData(), kNobody, kNobody), 0);
    EXPECT_EQ(runtimesetup::helperSocketPath(QStringLiteral("abc_"), runtime), runtime + QStringLiteral("/abc_"));
}

TEST(RuntimeSetupRules, InstallersRunInOrderWithTheirArgumentsAndOnlyTheProgramsAreWaitedFor)
{
    testsupport::TempTree t;
    installer(t, QStringLiteral("setup-0.sh"), QStringLiteral("setup-0"), 4);
    installer(t, QStringLiteral("setup-1"), QStringLiteral("setup-1"), 1);
    installer(t, QStringLiteral("setup-2"), QStringLiteral("setup-2"), 0);
    const QStringList started = runtimesetup::runInstallers(t.path(), runtimesetup::installerSteps(), ::getuid());
    EXPECT_EQ(started, QStringList({t.file(QStringLiteral("modules/system/setup-0.sh")),
                                    t.file(QStringLiteral("modules/system/setup-1")),
                                    t.file(QStringLiteral("modules/system/setup-2"))}));
    const QStringList lines = logLines(t);
    // The script runs beside the programs; the second program starts once the first has ended.
    EXPECT_TRUE(lines.contains(QStringLiteral("setup-0 ")));
    EXPECT_FALSE(lines.contains(QStringLiteral("setup-0 end"))) << lines.join(QLatin1Char('|')).toStdString();
    QStringList programs = lines;
    programs.removeAll(QStringLiteral("setup-0 "));
    EXPECT_EQ(programs, QStringList({QStringLiteral("setup-1 -y -gm2 -fm0"), QStringLiteral("setup-1 end"),
                                     QStringLiteral("setup-2 /S"), QStringLiteral("setup-2 end")}));
    EXPECT_TRUE(testsupport::waitUntil([&] { return logLines(t).contains(QStringLiteral("setup-0 end")); }));
}

TEST(RuntimeSetupRules, MissingOrUnstartableInstallersAreSkippedAndAnOverlongOneIsNoLongerWaitedFor)
{
    testsupport::TempTree t;
    // Not executable: it cannot start, and the next one runs all the same.
    installer(t, QStringLiteral("setup-1"), QStringLiteral("setup-1"), 0, QFile::ReadOwner | QFile::WriteOwner);
    installer(t, QStringLiteral("setup-2"), QStringLiteral("setup-2"), 0);
    EXPECT_EQ(runtimesetup::runInstallers(t.path(), runtimesetup::installerSteps(), ::getuid()),
              QStringList{t.file(QStringLiteral("modules/system/setup-2"))});
    EXPECT_EQ(logLines(t), QStringList({QStringLiteral("setup-2 /S"), QStringLiteral("setup-2 end")}));

    // A program that outlasts its wait: the next one starts while it still runs.
    testsupport::TempTree slow;
    const QString pidFile = slow.file(QStringLiteral("pid"));
    const QString hang = slow.write(QStringLiteral("modules/system/setup-1"),
                                    QStringLiteral("#!/bin/sh\necho $$ > '%1'\nexec sleep 60\n").arg(pidFile).toUtf8());
    QFile::setPermissions(hang, QFile::Permissions(0x7755));
    installer(slow, QStringLiteral("setup-2"), QStringLiteral("setup-2"), 0);
    QList<runtimesetup::InstallerStep> steps = runtimesetup::installerSteps();
    steps[1].waitSeconds = 1;
    EXPECT_EQ(runtimesetup::runInstallers(slow.path(), steps, ::getuid()).size(), 2);
    EXPECT_EQ(logLines(slow), QStringList({QStringLiteral("setup-2 /S"), QStringLiteral("setup-2 end")}));
    const pid_t pid = static_cast<pid_t>(slow.read(QStringLiteral("pid")).trimmed().toInt());
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, 0), 0); // still running
    ::kill(pid, SIGKILL);
}

TEST_F(RuntimeSetupTest, SetupCopyAnnouncesRunsAndEndsOrOnlyReportsMissingRights)
{
    TForm4& f = panel->form();
    f.RootDir() = t.root();
    f.AppTitle = QStringLiteral("Tavrix");
    f.InstanceCaption = QUuid::createUuid().toString(QUuid::Id128) + QLatin1Char('_');
    installer(t.tree, QStringLiteral("setup-1"), QStringLiteral("setup-1"), 1);
    installer(t.tree, QStringLiteral("setup-2"), QStringLiteral("setup-2"), 0);
    const QString log = t.tree.file(QStringLiteral("log"));
    {
        PanelEnd panelEnd(channel::socketPathFor(f.InstanceCaption), log);
        f.IsAdmin = false;
        EXPECT_EQ(f.RunSetupCopy(), 0);
        EXPECT_EQ(logLines(t.tree), QStringList{QStringLiteral("panel /nosetup")});
        EXPECT_EQ(f.windowTitle(), QStringLiteral("tavrix help process"));

        QFile::remove(log);
        f.IsAdmin = true;
        EXPECT_EQ(f.RunSetupCopy(), 0);
        EXPECT_EQ(logLines(t.tree), QStringList({QStringLiteral("panel /setup"), QStringLiteral("setup-1 -y -gm2 -fm0"),
                                                 QStringLiteral("setup-1 end"), QStringLiteral("setup-2 /S"),
                                                 QStringLiteral("setup-2 end"), QStringLiteral("panel /end")}));

        // One installer that others could change: nothing runs and nothing is announced.
        QFile::remove(log);
        ASSERT_EQ(::chmod(QFile::encodeName(t.tree.file(QStringLiteral("modules/system/setup-2"))).constData(), 0777),
                  0);
        EXPECT_EQ(f.RunSetupCopy(), 1);
        EXPECT_TRUE(logLines(t.tree).isEmpty());
    }
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].type, platform::MsgType::Error);
    EXPECT_TRUE(boxes.shown[0].text.contains(t.tree.file(QStringLiteral("modules/system/setup-2"))));
}

TEST_F(RuntimeSetupTest, OfferAsksFirstAndStartsTheSetupCopyElevatedOrDirectly)
{
    TForm4& f = started();
    f.MMVC(&f); // no installer file: no box at all
    EXPECT_TRUE(boxes.shown.isEmpty());

    installer(t.tree, QStringLiteral("setup-0.sh"), QStringLiteral("setup-0"), 0);
    struct Case {
        platform::Button answer;
        bool admin;
        bool exiting;
        int elevated;
        int direct;
    };
    const Case cases[] = {
        {platform::Button::Cancel, false, false, 0, 0},
        {platform::Button::OK, false, false, 1, 0},
        {platform::Button::OK, true, false, 0, 1},
        {platform::Button::OK, false, true, 0, 0},
    };
    for (const Case& c : cases) {
        boxes.shown.clear();
        boxes.answers = {c.answer};
        elevator.calls.clear();
        shell.calls.clear();
        f.IsAdmin = c.admin;
        f.Exiting = c.exiting;
        f.MMVC(&f);
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown[0].type, platform::MsgType::Warning);
        EXPECT_EQ(boxes.shown[0].text, text("sv213") + QStringLiteral("\r\n") + text("sv194"));
        EXPECT_EQ(boxes.shown[0].buttons, platform::Button::OK | platform::Button::Cancel);
        EXPECT_EQ(boxes.shown[0].caption, QStringLiteral("Tavrix"));
        EXPECT_EQ(elevator.calls.size(), c.elevated);
        EXPECT_EQ(shell.calls.size(), c.direct);
    }
    f.Exiting = false;
    f.IsAdmin = false;
    boxes.answers = {platform::Button::OK};
    f.MMVC(&f);
    ASSERT_EQ(elevator.calls.size(), 1);
    // Nothing of the session but the folder where the panel listens.
    EXPECT_EQ(elevator.calls[0],
              (platform::RecordingElevator::Call{
                  t.program(), {QStringLiteral("/setup"), channel::runtimeFolder()}, t.root(), false}));
    f.IsAdmin = true;
    boxes.answers = {platform::Button::OK};
    f.MMVC(&f);
    ASSERT_EQ(shell.calls.size(), 1);
    EXPECT_EQ(shell.calls[0],
              (platform::RecordingShell::Call{QStringLiteral("program"), t.program(), {QStringLiteral("/setup")}, {}}));

    // An installer others can change is refused before anything is offered.
    boxes.shown.clear();
    elevator.calls.clear();
    ASSERT_EQ(::chmod(QFile::encodeName(t.tree.file(QStringLiteral("modules/system/setup-0.sh"))).constData(), 0666),
              0);
    f.IsAdmin = false;
    f.MMVC(&f);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].type, platform::MsgType::Error);
    EXPECT_TRUE(boxes.shown[0].text.contains(QStringLiteral("setup-0.sh")));
    EXPECT_TRUE(elevator.calls.isEmpty());
}

// A helper process that talks to the panel as the setup copy does: each text is sent and acknowledged,
// with the given pause before it (ms). Only system calls run in the child.
pid_t helperSends(const QString& socketPath, const QList<std::pair<int, QString>>& texts)
{
    const QByteArray path = QFile::encodeName(socketPath);
    QList<std::pair<int, QByteArray>> records;
    for (const auto& [pause, text] : texts)
        records.append({pause, channel::encodeCommand(text)});
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    for (const auto& [pause, record] : records) {
        ::usleep(static_cast<useconds_t>(pause) * 1000);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            ::_exit(2);
        if (::write(fd, record.constData(), static_cast<size_t>(record.size())) != record.size())
            ::_exit(3);
        char ack = 0;
        if (::read(fd, &ack, 1) != 1)
            ::_exit(4);
        ::close(fd);
    }
    ::_exit(0);
}

struct Sample {
    int value;
    TServerState state;
    int image;
};

// What the progress window shows while it is up, every 50 ms (the display runs in the panel's own
// waits, so a timer is what sees it).
class ProgressWatch
{
public:
    explicit ProgressWatch(TForm4& f)
    {
        timer_.setInterval(50);
        QObject::connect(&timer_, &QTimer::timeout, [this, &f] {
            if (Form15->isVisible()) {
                samples << Sample{Form15->ProgressBar1->value(), f.ServerState, f.TrayImageIndex};
                if (picture.isNull() && samples.size() > 1 && samples.last().value > samples.first().value)
                    picture = Form15->grab();
                caption = Form15->windowTitle();
                maximum = Form15->ProgressBar1->maximum();
                taskbar = Form15->Taskbar1;
            }
        });
        timer_.start();
    }
    QList<Sample> samples;
    QPixmap picture; // the window once the bar has moved
    QString caption;
    int maximum = 0;
    TTaskbar taskbar;

private:
    QTimer timer_;
};

TEST_F(RuntimeSetupTest, ProgressCreepsUntilTheEndThenAsksToRestart)
{
    TForm4& f = started();
    installer(t.tree, QStringLiteral("setup-2"), QStringLiteral("setup-2"), 0);
    ProgressWatch watch(f);
    boxes.answers = {platform::Button::OK};
    const runtimesetup::ProgressPlan plan = runtimesetup::progressPlan(platform::IsWin64());
    const pid_t helper = helperSends(channel::socketPathFor(f.InstanceCaption),
                                     {{0, QStringLiteral("/setup")}, {3500, QStringLiteral("/end")}});
    ASSERT_TRUE(testsupport::waitUntil([&] { return !boxes.shown.isEmpty(); }, std::chrono::seconds(30)));
    int status = 0;
    ASSERT_EQ(::waitpid(helper, &status, 0), helper);
    EXPECT_EQ(WEXITSTATUS(status), 0);

    ASSERT_FALSE(watch.samples.isEmpty());
    EXPECT_EQ(watch.caption, text("sv285") + QStringLiteral(" Microsoft VC++ Runtime & Patches"));
    EXPECT_EQ(watch.maximum, plan.maximum);
    EXPECT_EQ(watch.taskbar.ProgressMaxValue, plan.maximum);
    EXPECT_EQ(watch.samples.first().value, plan.start);
    QList<int> values;
    for (const Sample& s : watch.samples) {
        EXPECT_EQ(s.state, stBusy);
        EXPECT_EQ(s.image, 1);
        if (values.isEmpty() || values.last() != s.value)
            values << s.value;
    }
    // One step a second from the start, then the jump to the end when "/end" came.
    ASSERT_GE(values.size(), 4) << values.size();
    for (int i = 0; i + 1 < values.size(); ++i)
        EXPECT_EQ(values[i], plan.start + i);
    EXPECT_EQ(values.last(), plan.maximum);
    EXPECT_EQ(watch.taskbar.ProgressValue, plan.maximum);
    // For a person to look at.
    QDir().mkpath(QStringLiteral(TAVRIX_BINARY_DIR "/artifacts"));
    EXPECT_TRUE(watch.picture.save(QStringLiteral(TAVRIX_BINARY_DIR "/artifacts/runtime-setup-progress.png")));

    EXPECT_FALSE(Form15->isVisible());
    EXPECT_EQ(f.ServerState, stStopped);
    EXPECT_EQ(f.TrayImageIndex, 0);
    EXPECT_FALSE(f.SetupRunning);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].type, platform::MsgType::Warning);
    EXPECT_EQ(boxes.shown[0].text, text("sv196"));
    EXPECT_EQ(boxes.shown[0].buttons, platform::Button::OK | platform::Button::Cancel);
    EXPECT_EQ(rebooter.requests, 1);
}

TEST_F(RuntimeSetupTest, DisplayEndsWhenTheHelperIsGoneWithoutItsEnd)
{
    TForm4& f = started();
    installer(t.tree, QStringLiteral("setup-2"), QStringLiteral("setup-2"), 0);
    ProgressWatch watch(f);
    // It announces the installers and dies 2.5 s later without "/end".
    const pid_t helper = helperSends(channel::socketPathFor(f.InstanceCaption),
                                     {{0, QStringLiteral("/setup")}, {2500, QStringLiteral("/nothing")}});
    ASSERT_TRUE(testsupport::waitUntil([&] { return !boxes.shown.isEmpty(); }, std::chrono::seconds(30)));
    ::waitpid(helper, nullptr, 0);
    ASSERT_FALSE(watch.samples.isEmpty());
    EXPECT_EQ(watch.samples.last().value, runtimesetup::progressPlan(platform::IsWin64()).maximum);
    EXPECT_FALSE(Form15->isVisible());
    EXPECT_EQ(f.ServerState, stStopped);
    EXPECT_TRUE(t.log().contains(text("sv2453")));
    // Nobody answered: the default of the restart question restarts nothing.
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].text, text("sv196"));
    EXPECT_EQ(platform::defaultButtonOf(boxes.shown[0]), platform::Button::Cancel);
    EXPECT_EQ(rebooter.requests, 0);
}

TEST_F(RuntimeSetupTest, WithoutTheLastInstallerOnlyTheRestartQuestionComes)
{
    TForm4& f = started();
    struct Case {
        QList<platform::Button> answers;
        bool exiting;
        int requests;
    };
    const Case cases[] = {{{platform::Button::OK}, false, 1},
                          {{platform::Button::Cancel}, false, 0},
                          {{}, false, 0},
                          {{platform::Button::OK}, true, 0}};
    for (const Case& c : cases) {
        boxes.shown.clear();
        boxes.answers = c.answers;
        rebooter.requests = 0;
        f.Exiting = c.exiting;
        f.ShowSetupProgress();
        EXPECT_EQ(rebooter.requests, c.requests);
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown[0].text, text("sv196"));
    }
    f.Exiting = false;
    EXPECT_EQ(f.ServerState, stStopped);

    // A copy without administrator rights: the panel says so.
    boxes.shown.clear();
    const pid_t helper = helperSends(channel::socketPathFor(f.InstanceCaption), {{0, QStringLiteral("/nosetup")}});
    ASSERT_TRUE(testsupport::waitUntil([&] { return !boxes.shown.isEmpty(); }, std::chrono::seconds(30)));
    ::waitpid(helper, nullptr, 0);
    EXPECT_EQ(boxes.shown[0].type, platform::MsgType::Error);
    EXPECT_EQ(boxes.shown[0].text, text("sv146"));
}

void chownTree(const QString& path, uid_t uid)
{
    run(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("%1:%1").arg(uid), path});
}

// A second process (of the user nobody, as root) swaps the installer with another file as fast as it
// can, while the installer is started again and again: what runs is only ever what was checked.
struct RaceResult {
    int started = 0;
    int good = 0;
    int foreign = 0;
    bool swapped = false;
};

RaceResult raceTheSwap(const testsupport::TempTree& t, const QString& spare, uid_t user, int runs)
{
    const bool root = testsupport::isRoot();
    const QByteArray a = QFile::encodeName(t.file(QStringLiteral("modules/system/setup-1")));
    const QByteArray b = QFile::encodeName(spare);
    RaceResult r;
    // The swaps that took place, counted by the swapper in memory it shares with the test.
    void* shared = ::mmap(nullptr, sizeof(long), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        return r;
    auto* swaps = static_cast<volatile long*>(shared);
    *swaps = 0;
    const pid_t swapper = ::fork();
    if (swapper == 0) {
        if (root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(2);
        for (;;) {
            if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) == 0)
                *swaps = *swaps + 1;
        }
    }
    if (swapper < 0) {
        ::munmap(shared, sizeof(long));
        return r;
    }
    const QList<runtimesetup::InstallerStep> steps{runtimesetup::installerSteps()[1]};
    for (int i = 0; i < runs; ++i)
        r.started += static_cast<int>(runtimesetup::runInstallers(t.path(), steps, user).size());
    ::kill(swapper, SIGKILL);
    int status = 0;
    r.swapped = ::waitpid(swapper, &status, 0) == swapper && WIFSIGNALED(status) && *swaps > 0;
    ::munmap(shared, sizeof(long));
    const QStringList lines = logLines(t);
    r.good = static_cast<int>(lines.count(QStringLiteral("good -y -gm2 -fm0")));
    r.foreign = static_cast<int>(lines.count(QStringLiteral("foreign")));
    return r;
}

QString foreignFile(const testsupport::TempTree& t, mode_t mode)
{
    const QString path =
        t.write(QStringLiteral("modules/system/spare"),
                QStringLiteral("#!/bin/sh\necho foreign >> '%1'\n").arg(t.file(QStringLiteral("log"))).toUtf8());
    chmodOf(path, mode);
    return path;
}

TEST(RuntimeSetupRules, WhatWasCheckedIsWhatRunsWhileAnotherProcessSwapsTheFile)
{
    const bool root = testsupport::isRoot();
    constexpr int kRuns = 300;
    {
        SCOPED_TRACE("the user's own folder, and a file there that others could change");
        testsupport::TempTree t;
        installer(t, QStringLiteral("setup-1"), QStringLiteral("good"), 0);
        const QString spare = foreignFile(t, 0777);
        if (root)
            chownTree(t.path(), kNobody); // the tree of the user nobody, who swaps as well
        const RaceResult r = raceTheSwap(t, spare, root ? kNobody : ::getuid(), kRuns);
        EXPECT_TRUE(r.swapped) << "the second user swapped nothing";
        EXPECT_EQ(r.foreign, 0);
        EXPECT_EQ(r.good, r.started);
        // Both files were met: the swap really raced the checks.
        EXPECT_GT(r.started, 0);
        EXPECT_LT(r.started, kRuns);
    }
    if (!root)
        return; // another user's folder needs a second user
    {
        SCOPED_TRACE("root's folder that an ACL lets another user write to, and that user's own file");
        testsupport::TempTree t;
        installer(t, QStringLiteral("setup-1"), QStringLiteral("good"), 0);
        const QString spare = foreignFile(t, 0755);
        ASSERT_EQ(::chown(QFile::encodeName(spare).constData(), kNobody, kNobody), 0);
        chmodOf(t.path(), 0755);
        run(QStringLiteral("setfacl"),
            {QStringLiteral("-m"), QStringLiteral("u:nobody:rwx"), t.file(QStringLiteral("modules/system"))});
        const RaceResult r = raceTheSwap(t, spare, 1000, kRuns / 3);
        EXPECT_TRUE(r.swapped);
        EXPECT_EQ(r.foreign, 0);
        EXPECT_EQ(r.started, 0);
    }
}

// pkexec as the code finds it, on the search path: this stand-in writes down what it was asked to run
// and starts it as pkexec does, with a clean environment naming the user who asked.
QString standInPkexec(const testsupport::TempTree& bin)
{
    const QString argv = bin.file(QStringLiteral("argv"));
    const QString path = bin.write(QStringLiteral("pkexec"),
                                   QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'\n"
                                                  "exec env -i PKEXEC_UID=$(id -u) PATH=/usr/bin:/bin \"$@\"\n")
                                       .arg(argv)
                                       .toUtf8());
    QFile::setPermissions(path, QFile::Permissions(0x7755));
    return argv;
}

bool placeRealProgram(const PanelTree& t)
{
    QFile::remove(t.program());
    return QFile::copy(QStringLiteral(TAVRIX_BINARY_DIR "/app/Tavrix"), t.program());
}

TEST_F(RuntimeSetupTest, TheElevatedCopyIsNamedWithItsSwitchAndGetsNothingOfTheSession)
{
    ASSERT_TRUE(placeRealProgram(t));
    testsupport::TempTree bin;
    const QString argv = standInPkexec(bin);
    EnvVars env;
    env.set("PATH", QFile::encodeName(bin.path()) + ':' + qgetenv("PATH"));
    env.set("DISPLAY", ":97");
    env.set("XAUTHORITY", "/nonexistent/Xauthority");
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    // An installer that notes the environment it runs in: the root copy's.
    const QString seen = t.tree.file(QStringLiteral("environment"));
    const QString body = QStringLiteral("#!/bin/sh\nenv > '%1'\n").arg(seen);
    QFile::setPermissions(t.tree.write(QStringLiteral("modules/system/setup-1"), body.toUtf8()),
                          QFile::Permissions(0x7755));
    platform::setElevator(nullptr); // pkexec itself
    TForm4& f = started();
    f.IsAdmin = false;
    boxes.answers = {platform::Button::OK};
    f.MMVC(&f);
    // The copy reached the panel: its restart question comes once the installers have run.
    ASSERT_TRUE(testsupport::waitUntil([&] { return boxes.shown.size() == 2; }, std::chrono::seconds(60)))
        << boxes.shown.size();
    EXPECT_EQ(boxes.shown[1].text, text("sv196"));
    EXPECT_EQ(QString::fromUtf8(testsupport::readFile(argv)).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              QStringList({t.program(), QStringLiteral("/setup"), channel::runtimeFolder()}));
    const QString environment = QString::fromUtf8(testsupport::readFile(seen));
    EXPECT_TRUE(environment.contains(QStringLiteral("PKEXEC_UID="))) << environment.toStdString();
    for (const char* name : {"DISPLAY=", "XAUTHORITY=", "DBUS_SESSION_BUS_ADDRESS=", "WAYLAND_DISPLAY="})
        EXPECT_FALSE(environment.contains(QLatin1String(name))) << name;
    EXPECT_EQ(rebooter.requests, 0);
}

// The root copy run for another user: what it creates in the user's tree is the user's, so the user's
// panel can go on writing its log.
TEST(RuntimeSetupHelper, FilesTheRootCopyCreatesBelongToTheUserWhoAsked)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "the copy runs as root for another user: needs root";
    PanelTree t;
    ASSERT_TRUE(placeRealProgram(t));
    ASSERT_TRUE(QDir(t.tree.file(QStringLiteral("userdata/logs"))).removeRecursively());
    // Not executable: its failed start is the copy's first log line.
    installer(t.tree, QStringLiteral("setup-1"), QStringLiteral("setup-1"), 0, QFile::ReadOwner | QFile::WriteOwner);
    installer(t.tree, QStringLiteral("setup-2"), QStringLiteral("setup-2"), 0);
    chownTree(t.root(), kNobody);
    testsupport::TempTree dir;
    const QString runtime = dir.mkdir(QStringLiteral("run"));
    chownTree(runtime, kNobody);
    const QString heard = dir.file(QStringLiteral("heard"));
    QProcess copy;
    {
        PanelEnd panelEnd(runtime + QLatin1Char('/') + startup::instanceCaptionOf(t.root()), heard);
        copy.start(QStringLiteral("env"),
                   {QStringLiteral("-i"), QStringLiteral("PKEXEC_UID=%1").arg(kNobody),
                    QStringLiteral("PATH=/usr/bin:/bin"), t.program(), QStringLiteral("/setup"), runtime});
        ASSERT_TRUE(copy.waitForFinished(60000));
    }
    EXPECT_EQ(QString::fromUtf8(testsupport::readFile(heard)).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              QStringList({QStringLiteral("panel /setup"), QStringLiteral("panel /end")}))
        << copy.readAllStandardError().toStdString();
    EXPECT_EQ(logLines(t.tree), QStringList({QStringLiteral("setup-2 /S"), QStringLiteral("setup-2 end")}));
    struct stat st {
    };
    for (const char* rel : {"userdata/logs", "userdata/logs/main.log"}) {
        ASSERT_EQ(::stat(QFile::encodeName(t.tree.file(QString::fromLatin1(rel))).constData(), &st), 0) << rel;
        EXPECT_EQ(st.st_uid, kNobody) << rel;
        EXPECT_EQ(st.st_gid, kNobody) << rel;
    }
    EXPECT_TRUE(t.log().contains(QStringLiteral("setup-1"))) << t.log().toStdString();
}

} // namespace
