// The runtime installers: the offer, the elevated copy that runs scripted installer files and reports to
// the panel, and the panel's progress display and restart question, with real processes and sockets.

#include "PanelTree.h"
#include "app/CommandChannel.h"
#include "app/PanelApplication.h"
#include "app/RuntimeSetup.h"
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
#include <QProgressBar>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include <csignal>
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

TEST(RuntimeSetupRules, OnlyFilesThatNobodyButRootAndTheUserCanChangeMayRun)
{
    testsupport::TempTree dir;
    const QString path = dir.write(QStringLiteral("setup-1"), "#!/bin/sh\n");
    const QByteArray native = QFile::encodeName(path);
    const uid_t me = ::getuid();
    // As root the file's group is root's, whose members are administrators anyway: another group is
    // taken for the group-writable case.
    if (testsupport::isRoot()) {
        ASSERT_EQ(::chown(native.constData(), static_cast<uid_t>(-1), kNobody), 0);
    }
    struct Case {
        mode_t mode;
        bool refused;
    };
    for (const Case c : {Case{0755, false}, Case{0700, false}, Case{0775, true}, Case{0757, true}, Case{0777, true}}) {
        ASSERT_EQ(::chmod(native.constData(), c.mode), 0);
        EXPECT_EQ(!runtimesetup::refusalOf(path, me).isEmpty(), c.refused) << std::oct << c.mode;
    }
    ASSERT_EQ(::chmod(native.constData(), 0755), 0);
    EXPECT_TRUE(runtimesetup::refusalOf(dir.file(QStringLiteral("missing")), me).isEmpty());
    if (!testsupport::isRoot())
        return; // only root can give a file away
    // Root's own file may run for any user; a file of a third user for nobody but that user.
    EXPECT_TRUE(runtimesetup::refusalOf(path, 1000).isEmpty());
    ASSERT_EQ(::chown(native.constData(), kNobody, kNobody), 0);
    EXPECT_TRUE(runtimesetup::refusalOf(path, kNobody).isEmpty());
    const QString why = runtimesetup::refusalOf(path, 1000);
    EXPECT_TRUE(why.contains(path) && why.contains(QStringLiteral("root"))) << why.toStdString();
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

TEST(RuntimeSetupRules, ElevatedCopyFindsThePanelInItsUsersRuntimeFolder)
{
    EnvVars env;
    env.set("PKEXEC_UID", QByteArray::number(::geteuid()));
    EXPECT_EQ(runtimesetup::helperSocketPath(QStringLiteral("abc_")), channel::socketPathFor(QStringLiteral("abc_")));
    if (!testsupport::isRoot())
        return; // only root runs for another user
    testsupport::TempTree dir;
    const QString runtime = dir.mkdir(QStringLiteral("run"));
    env.set("PKEXEC_UID", QByteArray::number(kNobody));
    env.set("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    // Root's own runtime folder is not the user's: the panel listens where Qt puts one for the user.
    EXPECT_EQ(runtimesetup::helperSocketPath(QStringLiteral("abc_")),
              QDir::tempPath() + QStringLiteral("/runtime-nobody/abc_"));
    ASSERT_EQ(::chown(QFile::encodeName(runtime).constData(), kNobody, kNobody), 0);
    EXPECT_EQ(runtimesetup::helperSocketPath(QStringLiteral("abc_")), runtime + QStringLiteral("/abc_"));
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
    EXPECT_EQ(elevator.calls[0],
              (platform::RecordingElevator::Call{t.program(), {QStringLiteral("/setup")}, t.root()}));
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

} // namespace
