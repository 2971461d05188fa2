// The FastCGI watchdog, the deferred commands' executor with the exit, and the autostart list.

#include "PanelTree.h"
#include "app/PanelApplication.h"
#include "app/Timers.h"
#include "app/general.h"
#include "core/ProcessRegistry.h"
#include "core/TemplateEngine.h"
#include "core/Text.h"
#include "platform/Shell.h"

#include <QFile>
#include <QFileInfo>
#include <QSystemTrayIcon>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace
{

using namespace std::chrono_literals;

TEST(FastCgiWatchdog, DecidesWhichWorkersToStart)
{
    struct Case {
        int running, cgiprocess;
        QStringList listened;
        QList<int> start;
    };
    const Case cases[] = {
        {0, 3, {}, {9000, 9001, 9002}},     // all ended
        {2, 3, {"9000", "9002"}, {9001}},   // one of three ended
        {3, 3, {"9000", "9001"}, {}},       // three run, one not yet listening
        {0, 0, {}, {9000}},                 // at least one worker
        {1, 2, {"9000", "9001", "80"}, {}}, // the ports are held by something else
        {4, 3, {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(timers::MissingFastCgiPorts(c.running, c.cgiprocess, 9000, c.listened), c.start)
            << c.running << "/" << c.cgiprocess;

    EXPECT_EQ(timers::fastCgiHost(QStringLiteral("*")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(timers::fastCgiHost(QString()), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(timers::fastCgiHost(QStringLiteral("192.168.1.5")), QStringLiteral("192.168.1.5"));
    EXPECT_FALSE(timers::fastCgiHostIsExposed(QStringLiteral("127.0.0.1")));
    EXPECT_FALSE(timers::fastCgiHostIsExposed(QStringLiteral("127.0.0.2")));
    EXPECT_TRUE(timers::fastCgiHostIsExposed(QStringLiteral("192.168.1.5")));
    EXPECT_EQ(timers::fastCgiArguments(QStringLiteral("192.168.1.5"), 9001, QStringLiteral("/s/modules/php/P/")),
              (QStringList{"-b", "192.168.1.5:9001", "-c", "/s/modules/php/P/php.ini"}));
}

class WatchdogTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QFileInfo::exists(QStringLiteral("/usr/bin/php-cgi")))
            GTEST_SKIP() << "php-cgi is not installed";
        const QString folder = QStringLiteral("modules/php/PHP-8/");
        tree.mkdir(folder);
        tree.mkdir(QStringLiteral("userdata/temp"));
        // Run by root, the watchdog starts the workers as www-data, which must reach the program.
        ASSERT_TRUE(testsupport::letEveryonePass(tree.path()));
        tree.write(folder + QStringLiteral("php.ini"), "");
        program = tree.file(folder + QStringLiteral("php-cgi"));
        ASSERT_TRUE(QFile::copy(QFileInfo(QStringLiteral("/usr/bin/php-cgi")).canonicalFilePath(), program));
        base = testsupport::freePortRun(3);
        ASSERT_GT(base, 0);
        core::globals().RootDir = tree.path();
        form.Settings().Clear();
        for (const auto& [k, v] : {std::pair{"ip", QStringLiteral("*")},
                                   {"phpdriver", QStringLiteral("PHP-8")},
                                   {"phpport", QString::number(base)},
                                   {"cgiprocess", QStringLiteral("3")},
                                   {"progdir", tree.path()}})
            form.Settings().SetVar(QString::fromLatin1(k), v);
    }
    void TearDown() override
    {
        for (const qint64 pid : workers().values())
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        core::globals().Settings.Clear();
    }
    // Port -> pid of the workers of this tree that listen.
    QMap<int, qint64> workers() const
    {
        core::RefreshProcessTables(true, true, false);
        QMap<int, qint64> out;
        const core::ProcessTables& t = core::processTables();
        for (int port = base; port < base + 3; ++port) {
            const qint64 pid = t.Port2pid.value(QString::number(port), QStringLiteral("0")).toLongLong();
            if (pid > 0 && t.Pid2way.value(QString::number(pid)) == program.toLower())
                out.insert(port, pid);
        }
        return out;
    }
    // True while anything listens on the port, whoever holds it.
    bool listened(int port) const
    {
        core::RefreshProcessTables(true, true, false);
        return core::processTables().Port2way.IsSet(QString::number(port));
    }
    int running() const
    {
        core::RefreshProcessTables(false, false, false);
        return core::processTables().Hash2count.value(core::Md5Hex(program.toLower()), QStringLiteral("0")).toInt();
    }

    testsupport::TempTree tree;
    TForm4 form;
    QString program;
    int base = 0;
};

TEST_F(WatchdogTree, BringsBackOnlyTheWorkerThatEnded)
{
    form.Timer2Timer(&form);
    ASSERT_TRUE(testsupport::waitUntil([&] { return workers().size() == 3; }, 15s));
    const QMap<int, qint64> before = workers();

    ::kill(static_cast<pid_t>(before.value(base + 1)), SIGKILL);
    // A killed process leaves the process list before the kernel drops its listening socket; a tick in
    // between rightly leaves the port alone, so the worker has ended only once both are gone.
    ASSERT_TRUE(testsupport::waitUntil([&] { return running() == 2 && !listened(base + 1); }, 10s));
    form.Timer2Timer(&form);
    ASSERT_TRUE(testsupport::waitUntil([&] { return workers().size() == 3; }, 15s));
    const QMap<int, qint64> after = workers();
    EXPECT_EQ(after.value(base), before.value(base));
    EXPECT_EQ(after.value(base + 2), before.value(base + 2));
    EXPECT_NE(after.value(base + 1), before.value(base + 1));
    EXPECT_EQ(running(), 3);

    // All running: a tick starts nothing.
    form.Timer2Timer(&form);
    EXPECT_EQ(running(), 3);
}

// The executor never runs a command inside a running procedure, and loses none.
TEST(DeferredCommands, WaitForTheRunningProcedureAndTheLaterOneWins)
{
    TForm4 form;
    form.StartupDone = true;
    form.WMCopyData(QStringLiteral("/start"));
    form.WMCopyData(QStringLiteral("/exit")); // within the half second: replaces the start
    EXPECT_EQ(form.PendingCommand, ccExit);
    EXPECT_TRUE(form.Timer4->isActive());

    form.WatchdogRunning = true; // a watchdog tick is running
    form.Timer4Timer(&form);
    EXPECT_FALSE(form.Exiting);
    EXPECT_EQ(form.PendingCommand, ccExit);
    EXPECT_TRUE(form.Timer4->isActive());
    form.WatchdogRunning = false;
    ASSERT_TRUE(testsupport::waitUntil([&] { return form.Exiting; }, 5s));
    EXPECT_EQ(form.PendingCommand, ccNone);
}

TEST(DeferredCommands, ExitDuringAStartRunsOnceTheStartHasEnded)
{
    TForm4 form;
    form.StartupDone = true;
    form.ServerState = stBusy;
    form.WMQueryEndSession();
    EXPECT_TRUE(form.Exiting); // the session end is marked at once, so the stop skips the user's scripts
    EXPECT_TRUE(form.ExitAfterStart);
    form.WMCopyData(QStringLiteral("/exit"));
    testsupport::waitUntil([] { return false; }, 700ms);
    EXPECT_TRUE(form.ExitAfterStart); // still waiting for the start
    EXPECT_TRUE(form.Timer3 != nullptr);

    form.ServerState = stRunning; // the start has ended
    ASSERT_TRUE(testsupport::waitUntil([&] { return !form.ExitAfterStart; }, 5s));
    EXPECT_FALSE(form.Timer2->isActive());
    EXPECT_FALSE(form.Timer3->isActive());
}

TEST(DeferredCommands, TraySwitchesActAtOnceAndNoSetupShowsItsBox)
{
    paneltest::RecordingDialogs boxes;
    platform::setDialogs(&boxes);
    TForm4 form;
    form.StartupDone = true;
    form.AppTitle = QStringLiteral("Tavrix");
    form.ServerState = stRunning;
    form.SetTrayImage(0);
    form.TrayIcon1->show();
    form.WMCopyData(QStringLiteral("/hide"));
    EXPECT_FALSE(form.TrayIcon1->isVisible());
    form.WMCopyData(QStringLiteral("/show"));
    EXPECT_TRUE(form.TrayIcon1->isVisible());
    EXPECT_EQ(form.TrayImageIndex, 2);
    EXPECT_FALSE(form.Timer4->isActive());

    form.WMCopyData(QStringLiteral("/nosetup"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !boxes.shown.isEmpty(); }, 5s));
    EXPECT_EQ(boxes.shown.first().type, platform::MsgType::Error);
    EXPECT_EQ(boxes.shown.first().caption, QStringLiteral("Tavrix"));
    platform::setDialogs(nullptr);
}

// The exit deletes a folder only when it is the temporary copy of a CD start that the panel runs from;
// the installation itself, or any other folder, is never deleted.
TEST(Exit, DeletesOnlyTheTemporaryCopyItRunsFrom)
{
    const struct {
        const char* name;
        int driveType;
        const char* tempCopyDir; // relative to the test folder; "" for none
        bool deleted;
    } cases[] = {
        {"CD start running from its copy", 5, "copy", true},
        {"taken for a CD, no copy made", 5, "", false},
        {"taken for a CD, the copy's name elsewhere", 5, "2024-05-01_09-30-12-345", false},
        {"fixed disk, same folder name", 3, "copy", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempTree t;
        t.write(QStringLiteral("copy/userdata/init.ini"), "[main]\n");
        const QString root = t.file(QStringLiteral("copy"));
        core::globals().RootDir = root;
        TForm4 form;
        form.RootDriveType = c.driveType;
        form.TempCopyDir = *c.tempCopyDir ? t.file(QString::fromLatin1(c.tempCopyDir)) : QString();
        form.Timer3->start();
        form.MExit(&form);
        EXPECT_TRUE(form.Exiting);
        EXPECT_FALSE(form.Timer3->isActive());
        EXPECT_EQ(QFileInfo::exists(root), !c.deleted);
        EXPECT_EQ(QFileInfo::exists(root + QStringLiteral("/userdata/init.ini")), !c.deleted);
        core::globals().RootDir.clear();
    }
}

TEST(AutostartList, KeepsOnlyLinesNamingAFile)
{
    testsupport::TempTree t;
    t.write(QStringLiteral("tools/run.sh"), "#!/bin/sh\n");
    core::globals().RootDir = t.path();
    const auto expand = [&](const QString& s) {
        if (s.contains(QStringLiteral("%huge%")))
            throw core::EExpandVarsError(QStringLiteral("setting \"huge\" makes the expanded text longer"));
        return QString(s).replace(QStringLiteral("%progdir%"), t.path());
    };
    const QList<timers::AutostartEntry> e =
        timers::AutostartPrograms({QStringLiteral("%huge%/tools/run.sh"), QStringLiteral("  %progdir%/tools/run.sh \t"),
                                   QStringLiteral("%progdir%/tools/run.sh --x"), QStringLiteral("%progdir%/tools"),
                                   QStringLiteral("%progdir%/tools/gone.sh"), QString()},
                                  expand);
    ASSERT_EQ(e.size(), 1);
    EXPECT_EQ(e[0].program, t.file(QStringLiteral("tools/run.sh")));
    EXPECT_EQ(e[0].folder, t.file(QStringLiteral("tools")) + QLatin1Char('/'));
    // A line that cannot be expanded is skipped with its cause rather than ending the panel.
    EXPECT_TRUE(t.read(QStringLiteral("userdata/logs/main.log"))
                    .contains("Autostart: skipped the line \"%huge%/tools/run.sh\": setting \"huge\" makes"));
    core::globals().RootDir.clear();
}

TEST(AutostartList, RunsItsProgramOnceFromItsOwnFolderAfterStartup)
{
    paneltest::PanelTree t;
    paneltest::RecordingDialogs boxes;
    platform::setDialogs(&boxes);
    t.tree.write(QStringLiteral("tools/mark/run.sh"), "#!/bin/sh\npwd >> marker\n");
    QFile::setPermissions(t.tree.file(QStringLiteral("tools/mark/run.sh")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    t.tree.write(QStringLiteral("userdata/profiles/Default_autostart.txt"),
                 "%progdir%/tools/mark/run.sh\n%progdir%/tools/mark/run.sh now\n%progdir%/tools/mark\n\n");
    {
        PanelApplication panel;
        platform::setDialogs(&boxes);
        ASSERT_FALSE(panel.start(t.program(), QString()).has_value());
        const QString marker = t.tree.file(QStringLiteral("tools/mark/marker"));
        ASSERT_TRUE(testsupport::waitUntil([&] { return QFileInfo(marker).size() > 0; }, 10s));
        testsupport::waitUntil([] { return false; }, 1500ms);
        EXPECT_EQ(t.tree.read(QStringLiteral("tools/mark/marker")),
                  (t.tree.file(QStringLiteral("tools/mark")) + QLatin1Char('\n')).toUtf8());
        EXPECT_FALSE(panel.form().Timer5->isActive());
    }
    platform::setDialogs(nullptr);
}

// On media that mark every file executable (exFAT, NTFS, vfat) a document in the list is opened by its
// program, and only a program runs.
TEST(AutostartList, ADocumentWithTheExecuteBitIsOpenedAndOnlyAProgramRuns)
{
    testsupport::TempTree t;
    const QString notes = t.write(QStringLiteral("tools/notes.txt"), "hello\n");
    const QString script = t.write(QStringLiteral("tools/run.sh"), "#!/bin/sh\n");
    for (const QString& path : {notes, script})
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeUser);
    // The settings window's picker offers scripts without the execute bit: they run through the shell.
    const QString plain = t.write(QStringLiteral("tools/plain.sh"), "echo hi\n");
    t.write(QStringLiteral("userdata/profiles/Default_autostart.txt"),
            (notes + '\n' + script + '\n' + plain + '\n').toUtf8());
    platform::RecordingShell shell;
    platform::setShell(&shell);
    {
        TForm4 f;
        f.RootDir() = t.path();
        f.ProfileName = QStringLiteral("Default");
        f.Timer5Timer(f.Timer5);
    }
    platform::setShell(nullptr);
    core::globals() = core::Globals();
    using Call = platform::RecordingShell::Call;
    EXPECT_EQ(shell.calls,
              (QList<Call>{{QStringLiteral("file"), notes, {}, {}},
                           {QStringLiteral("program"), script, {}, t.file(QStringLiteral("tools/"))},
                           {QStringLiteral("program"), QStringLiteral("/bin/sh"), {plain}, t.file(QStringLiteral("tools/"))}}));
}

} // namespace
