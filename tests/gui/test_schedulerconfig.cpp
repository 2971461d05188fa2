#include "ConfigStageFixture.h"

#include "servers/SchedulerConfig.h"

#include <QDir>

#include <functional>

namespace
{

const char* const kList = "userdata/profiles/Default_cron.txt";

class SchedulerConfigTest : public ConfigStageTest
{
protected:
    void SetUp() override
    {
        ConfigStageTest::SetUp();
        tree.write("modules/cron/cron", "");
        tree.mkdir("modules/cron/etc");
        set({{"progdir", "/vd"}});
    }
    // Files of an earlier start.
    void leaveOldFiles() const
    {
        tree.write("modules/cron/cron.tab", "old tab\n");
        tree.write("modules/cron/etc/taskinfo.txt", "old info\n");
        tree.write("modules/cron/cron.out", "old out\n");
        tree.write("modules/cron/cron.ini", "old ini\n");
    }
    bool writeBoth() const { return WriteCronConfig("Default") && (writeCronIniFile(), true); }
};

TEST_F(SchedulerConfigTest, GoldenCrontabAndSettings)
{
    leaveOldFiles();
    tree.write(kList, "\"*/5 * * * *\";\"%progdir%/modules/php/run.sh\"\r\n"
                      "   \r\n"
                      "0 * * * *;a;b\n" // a ";" in an unquoted command: three cells
                      "0 1 * * *;\n"    // no command
                      "* * * * *;\"\n"  // a lone quote is an empty command
                      ";/bin/true\n"    // no schedule
                      "30 2 * * *;\"php -r \"\"echo 1;\"\"\"\n"
                      "15 3 * * 1;x %httpport%\n");
    set({{"httpport", "\"80\""}});
    tree.write("userdata/config/cron.ini", "  crontab=%progdir%/modules/cron/cron.tab\n\tlog=%log%x\n");

    ASSERT_TRUE(writeBoth());
    EXPECT_EQ(tree.read("modules/cron/cron.tab"), "*/5 * * * * /vd/modules/php/run.sh\n"
                                                  "30 2 * * * php -r \"echo 1;\"\n"
                                                  "15 3 * * 1 x \"80\"\n");
    EXPECT_EQ(tree.read("modules/cron/etc/taskinfo.txt"), "");
    EXPECT_FALSE(exists("modules/cron/cron.out"));
    // No notice header for the scheduler's own settings.
    EXPECT_EQ(tree.read("modules/cron/cron.ini"), "crontab=/vd/modules/cron/cron.tab\nlog=#x\n");
    EXPECT_FALSE(exists("userdata/logs/main.log"));
}

TEST_F(SchedulerConfigTest, NothingToScheduleLeavesNoCrontab)
{
    tree.write("userdata/config/cron.ini", "x\n");
    struct Case {
        const char* what;
        std::function<void()> prepare;
        bool taskInfo;
    };
    const std::vector<Case> cases = {
        {"only blank lines", [&] { tree.write(kList, "\n  \n\t\n"); }, true},
        {"no usable line", [&] { tree.write(kList, "a;b;c\n;x\n"); }, true},
        {"no list", [] {}, false},
        {"no scheduler program",
         [&] {
             tree.write(kList, "* * * * *;/bin/true\n");
             QFile::remove(tree.file("modules/cron/cron"));
         },
         false},
    };
    for (const Case& c : cases) {
        QFile::remove(tree.file(kList));
        tree.write("modules/cron/cron", "");
        leaveOldFiles();
        c.prepare();
        ASSERT_TRUE(writeBoth()) << c.what;
        EXPECT_FALSE(exists("modules/cron/cron.tab")) << c.what;
        EXPECT_FALSE(exists("modules/cron/cron.out")) << c.what;
        EXPECT_FALSE(exists("modules/cron/cron.ini")) << c.what;
        EXPECT_EQ(exists("modules/cron/etc/taskinfo.txt"), c.taskInfo) << c.what;
        if (c.taskInfo) {
            EXPECT_EQ(tree.read("modules/cron/etc/taskinfo.txt"), "") << c.what;
        }
    }
}

TEST_F(SchedulerConfigTest, WithoutTaskFolderOrSettingsTemplate)
{
    QDir(tree.file("modules/cron/etc")).removeRecursively();
    tree.write(kList, "* * * * *;/bin/true\n");
    tree.write("modules/cron/cron.ini", "old ini\n");
    ASSERT_TRUE(writeBoth());
    EXPECT_EQ(tree.read("modules/cron/cron.tab"), "* * * * * /bin/true\n");
    EXPECT_FALSE(exists("modules/cron/etc"));
    EXPECT_FALSE(exists("modules/cron/cron.ini"));
}

// The start passes every job whose times cron reads, written by hand in cron's wider forms too (names of
// months and days in any case, the words, a backward range, text after a whole item); a job that Debian's
// crontab refuses (a step on a single value among them) is left out with a line naming it.
TEST_F(SchedulerConfigTest, JobsCronCannotReadAreLeftOutAndNamedTheRestRun)
{
    const std::pair<const char*, bool> schedules[] = {
        {"*/15 0-23 1,15 1-12 1-7", true},
        {"0 0 * * 0", true},
        {"0 0 * * 7", true},
        {"30 8 * jan mon", true},
        {"30 8 1 JAN-Mar Mon-FRI", true},
        {"0 9 * * mon,wed,fri", true},
        {"5/10 * * * *", false},
        {"0 0 * jan/2 *", false},
        {"0 0 * * mon/2", false},
        {"0-30/5 */2 * * *", true},
        {"0 0 * * sun-sat/2", true},
        {"0 5-1 * * *", true}, // backwards: cron reads it and runs nothing
        {"@reboot", true},
        {"@daily", true},
        {"@hourly", true},
        {"@annually", true},
        {"@midnight", true},
        {"99 * * * *", false},
        {"0 24 * * *", false},
        {"0 0 0 * *", false},
        {"0 0 * 13 *", false},
        {"0 0 * * 8", false},
        {"*/0 * * * *", false},
        {"* * * *", false},
        {"* * * * * *", false}, // cron would run "*" as the command
        {"@often", false},
        {"@Daily", false},
        {"@daily 5", false},
        {"0 0 * * monday", false},
        {"0 0 * mon *", false}, // a day's name where the month goes
        {"0 0 jan * *", false},
        {"1a * * * *", false},
        {"*-5 * * * *", true}, // cron reads "*" and not the rest
        {"1-5-7 * * * *", true},
        {"1- * * * *", false},
        {"1,,2 * * * *", false},
        {"? * * * *", false},
    };
    QByteArray list;
    QByteArray tab;
    int job = 0;
    for (const auto& [schedule, runs] : schedules) {
        const QByteArray command = "/bin/job" + QByteArray::number(++job);
        list += '"' + QByteArray(schedule) + "\";" + command + "\n";
        if (runs)
            tab += QByteArray(schedule) + ' ' + command + '\n';
    }
    tree.write(kList, list);
    ASSERT_TRUE(WriteCronConfig("Default"));
    EXPECT_EQ(tree.read("modules/cron/cron.tab"), tab);
    job = 0;
    for (const auto& [schedule, runs] : schedules) {
        const QString line = QStringLiteral("\"%1\" \"/bin/job%2\" was left out").arg(QLatin1String(schedule)).arg(++job);
        EXPECT_EQ(log().contains(line), !runs) << schedule << "\n" << log().toStdString();
    }
}

TEST_F(SchedulerConfigTest, FailureLogsCauseAndKeepsFiles)
{
    tree.write(kList, "* * * * *;%progdir%/x.sh\n");
    core::globals().Settings.Remove("maxrequests");
    leaveOldFiles();
    EXPECT_FALSE(WriteCronConfig("Default"));
    EXPECT_TRUE(log().contains("WriteCronConfig: setting \"maxrequests\" is missing")) << log().toStdString();
    EXPECT_EQ(tree.read("modules/cron/cron.tab"), "old tab\n");
    EXPECT_EQ(tree.read("modules/cron/cron.out"), "old out\n");

    set({{"maxrequests", "500"}});
    QFile::remove(tree.file(kList));
    tree.mkdir(kList);
    EXPECT_FALSE(WriteCronConfig("Default"));
    EXPECT_TRUE(log().contains("WriteCronConfig: cannot read " + tree.file(kList))) << log().toStdString();
    EXPECT_EQ(tree.read("modules/cron/cron.tab"), "old tab\n");

    // The settings file keeps its old content when its template cannot be read.
    tree.mkdir("userdata/config/cron.ini");
    EXPECT_THROW(writeCronIniFile(), std::exception);
    EXPECT_EQ(tree.read("modules/cron/cron.ini"), "old ini\n");
}

TEST_F(SchedulerConfigTest, ShippedSettingsTemplateExpandsFully)
{
    shipTemplate("cron.ini");
    tree.write(kList, "* * * * *;/bin/true\n");
    ASSERT_TRUE(writeBoth());
    const QByteArray ini = tree.read("modules/cron/cron.ini");
    EXPECT_FALSE(ini.contains('%')) << ini.constData();
    EXPECT_TRUE(ini.contains("crontab=/vd/modules/cron/cron.tab\n")) << ini.constData();
}

} // namespace
