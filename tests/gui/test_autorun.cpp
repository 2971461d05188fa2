// Start with the desktop session: the autostart entry written, found and removed, one per installation,
// and the pause after a session start.

#include "app/AutoRun.h"
#include "app/StartupRules.h"
#include "app/general.h"
#include "core/shcut.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace
{

// XDG_CONFIG_HOME points into a temporary folder for the test's life.
class AutostartHome : public ::testing::Test
{
protected:
    void SetUp() override
    {
        had = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        old = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    }
    void TearDown() override
    {
        if (had)
            qputenv("XDG_CONFIG_HOME", old);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    void install(TForm4& f, const QString& program)
    {
        f.ProgramFile = program;
        f.AppTitle = startup::applicationTitle(QFileInfo(program).fileName());
        f.ExeHash = startup::exeHashOf(program);
    }

    testsupport::TempTree home;
    bool had = false;
    QByteArray old;
};

TEST_F(AutostartHome, EntryIsWrittenFoundAndRemovedPerInstallation)
{
    TForm4 first, second;
    install(first, QStringLiteral("/opt/web stack/Tavrix"));
    install(second, QStringLiteral("/srv/other/Tavrix"));
    const QString entry = home.file(QStringLiteral("autostart/Tavrix-") + first.ExeHash + QStringLiteral(".desktop"));

    EXPECT_FALSE(first.IsAutoRun());
    first.AutoRun(true); // the autostart folder does not exist yet
    ASSERT_TRUE(QFile::exists(entry));
    EXPECT_TRUE(first.IsAutoRun());
    EXPECT_FALSE(second.IsAutoRun()); // another program file has its own entry

    QSettings desktop(entry, QSettings::IniFormat);
    desktop.beginGroup(QStringLiteral("Desktop Entry"));
    EXPECT_EQ(desktop.value(QStringLiteral("Type")).toString(), QStringLiteral("Application"));
    EXPECT_EQ(desktop.value(QStringLiteral("Name")).toString(), QStringLiteral("Tavrix"));
    EXPECT_EQ(testsupport::readFile(entry).split('\n').value(3), "Exec=\"/opt/web stack/Tavrix\"");

    second.AutoRun(true);
    EXPECT_TRUE(second.IsAutoRun());
    first.AutoRun(false);
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(first.IsAutoRun());
    EXPECT_TRUE(second.IsAutoRun());
    first.AutoRun(false); // nothing to remove: no harm
    EXPECT_EQ(QDir(home.file(QStringLiteral("autostart"))).entryList(QDir::Files).size(), 1);
}

TEST(Autostart, ConfigHomeFollowsXdgAndFallsBackToDotConfig)
{
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    const bool had = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/x/conf");
    EXPECT_EQ(autorun::configHome(), QStringLiteral("/x/conf"));
    qputenv("XDG_CONFIG_HOME", "relative/conf"); // not absolute: ignored, as the XDG rules say
    EXPECT_EQ(autorun::configHome(), QDir::homePath() + QStringLiteral("/.config"));
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(autorun::configHome(), QDir::homePath() + QStringLiteral("/.config"));
    if (had)
        qputenv("XDG_CONFIG_HOME", old);
    EXPECT_EQ(autorun::entryPath(QStringLiteral("/c"), QStringLiteral("My Tavrix"), QStringLiteral("AB12")),
              QStringLiteral("/c/autostart/My Tavrix-AB12.desktop"));
}

TEST(Autostart, ExecQuotesWhatTheDesktopWouldReadOtherwise)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/Tavrix", R"("/opt/Tavrix")"},
        {"/opt/a b/Tavrix", R"("/opt/a b/Tavrix")"},
        {"/opt/100%/Tavrix", R"("/opt/100%%/Tavrix")"},
        {"/opt/$HOME/`x`/Tavrix", R"("/opt/\\$HOME/\\`x\\`/Tavrix")"},
        {"/opt/\"q\"/Tavrix", R"("/opt/\\"q\\"/Tavrix")"},
        {"/opt/back\\slash", R"("/opt/back\\\\slash")"},
    };
    for (const auto& [program, exec] : cases)
        EXPECT_EQ(autorun::execQuoted(QString::fromUtf8(program)), QString::fromUtf8(exec)) << program;
    EXPECT_TRUE(autorun::execQuoted(QStringLiteral("/opt/a\nb")).isEmpty());
    EXPECT_TRUE(autorun::entryText(QStringLiteral("T"), QStringLiteral("/opt/a\nb")).isEmpty());
}

// A tab in the program's path is written as the entry rules' escape, so the desktop still starts that
// program; any other control character would make the entry invalid, and nothing is written.
TEST_F(AutostartHome, ATabIsEscapedAndOtherControlCharactersWriteNoEntry)
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    ASSERT_FALSE(validator.isEmpty()) << "desktop-file-validate (desktop-file-utils) is not installed";
    struct Case {
        const char* program;
        bool written;
    };
    const Case cases[] = {
        {"/opt/a\tb/Tavrix", true},
        {"/opt/\t$x \"\\\t/Tavrix", true},
        {"/opt/a\x01"
         "b/Tavrix",
         false},
        {"/opt/a\x1b[0m/Tavrix", false},
        {"/opt/a\x7f/Tavrix", false},
        {"/opt/a\vb/Tavrix", false},
        {"/opt/a\rb/Tavrix", false},
        {"/opt/a\nb/Tavrix", false},
    };
    for (const Case& c : cases) {
        const QString program = QString::fromUtf8(c.program);
        SCOPED_TRACE(testing::PrintToString(std::string(c.program)));
        TForm4 f;
        install(f, program);
        f.AutoRun(true);
        EXPECT_EQ(f.IsAutoRun(), c.written);
        if (!c.written)
            continue;
        const QString entry = home.file(QStringLiteral("autostart/Tavrix-") + f.ExeHash + QStringLiteral(".desktop"));
        EXPECT_FALSE(testsupport::readFile(entry).contains('\t'));
        QProcess validate;
        validate.start(validator, {entry});
        ASSERT_TRUE(validate.waitForFinished(30000));
        EXPECT_EQ(validate.exitCode(), 0);
        EXPECT_EQ(validate.readAllStandardOutput() + validate.readAllStandardError(), QByteArray());
        // What a desktop reads back is the program itself.
        EXPECT_EQ(core::TShortCut(entry).Path(), program);
        f.AutoRun(false);
    }
}

TEST(Autostart, SessionStartDelayOnlyInTheFirstMinuteAndWhenRegistered)
{
    struct Case {
        int wait;
        qint64 uptimeMs;
        bool registered;
        int delay;
    };
    const Case cases[] = {
        {10, 30000, true, 10}, {10, 59999, true, 10}, {10, 60000, true, 0}, {10, 600000, true, 0},
        {10, 30000, false, 0}, {0, 30000, true, 0},   {-5, 30000, true, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(autorun::sessionStartDelay(c.wait, c.uptimeMs, c.registered), c.delay)
            << c.wait << " " << c.uptimeMs << " " << c.registered;
    // The uptime is the system's own: boot time, not this process's age.
    EXPECT_GT(startup::systemUptimeMs(), 0);
    QFile uptime(QStringLiteral("/proc/uptime"));
    ASSERT_TRUE(uptime.open(QIODevice::ReadOnly));
    const double seconds = uptime.readAll().split(' ').value(0).toDouble();
    EXPECT_NEAR(static_cast<double>(startup::systemUptimeMs()) / 1000.0, seconds, 2.0);
}

} // namespace
