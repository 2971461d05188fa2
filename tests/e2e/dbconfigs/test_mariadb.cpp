#include "ServerRun.h"
#include "app/general.h"
#include "gui/DbConfigFixture.h"
#include "servers/DatabaseConfig.h"

#include <QDir>
#include <QFile>

#include <csignal>

using namespace dbconfigs_e2e;

namespace
{

// The process running program, found by its program file in /proc; 0 when none runs.
qint64 processOf(const QString& program)
{
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (numeric && QFile::symLinkTarget(QStringLiteral("/proc/") + entry + QStringLiteral("/exe")) == program)
            return pid;
    }
    return 0;
}

class MariadbConfigTest : public DbConfigTest
{
protected:
    void SetUp() override
    {
        DbConfigTest::SetUp();
        mariadbd = findProgram({"/usr/sbin/mariadbd", "/usr/sbin/mysqld"});
        installDb = findProgram({"/usr/bin/mariadb-install-db", "/usr/bin/mysql_install_db"});
        if (mariadbd.isEmpty() || installDb.isEmpty())
            GTEST_SKIP() << "MariaDB is not installed";
        set({{"pg_driver", "none"}, {"mongo_driver", "none"}, {"mysql_log", "1"}});
        shipTemplate("MariaDB-10.11_my.ini");
        tree.mkdir("modules/database/MariaDB-10.11");
        for (const char* d : {"userdata/MariaDB-10.11", "userdata/MariaDB-10.11_files", "userdata/temp", "userdata/logs"})
            handToServerUser(tree.path(), tree.mkdir(d));
        myIni = tree.file("modules/database/MariaDB-10.11/my.ini");
    }

    QString mariadbd, installDb, myIni;
};

// The data folder is created with the generated file too, then the server runs from it on its port.
TEST_F(MariadbConfigTest, ServerRunsFromTheGeneratedFile)
{
    const int port = freePort();
    set({{"ip", "127.0.0.1"}, {"mysqlport", QString::number(port)}});
    ASSERT_TRUE(WriteDatabaseConfigs()) << log().toStdString();

    QString out;
    ASSERT_EQ(runToEnd(installDb,
                       {"--defaults-file=" + myIni, "--auth-root-authentication-method=normal", "--skip-test-db"},
                       &out),
              0)
        << out.toStdString();

    Server db;
    ASSERT_TRUE(db.start(mariadbd, {"--defaults-file=" + myIni}));
    ASSERT_TRUE(db.waitForListen(port)) << db.output().toStdString();
    // A stop signal before the start-up has finished can leave the server hanging: wait for the end.
    ASSERT_TRUE(db.waitForOutput("ready for connections")) << db.output().toStdString();
    EXPECT_TRUE(QFile::exists(tree.file("userdata/temp/mysql.pid")));
    EXPECT_TRUE(QFile::exists(tree.file("userdata/temp/mysql.sock")));
    // mysql_log on: the query log is open in the stack's logs folder.
    EXPECT_TRUE(QFile::exists(tree.file("userdata/logs/MariaDB-10.11_queries.log")));
    EXPECT_TRUE(db.stop()) << db.output().toStdString();
    EXPECT_FALSE(db.output().contains("[ERROR]")) << db.output().toStdString();
}

// The panel's stop while the server is still starting ends it after the short wait the log names; a
// server that serves gets the whole time of its clean shutdown instead. Both run from the tree's program
// path, where the stop looks for them. The starting one holds its port but an init file keeps it from
// greeting anyone, and it is held there (stopped), as a start can hang that a stop signal met early.
TEST_F(MariadbConfigTest, StopEndsAServerStillStartingAndLetsAServingOneShutDown)
{
    const QString bin = tree.mkdir("modules/database/MariaDB-10.11/bin") + "/mysqld";
    ASSERT_TRUE(QFile::copy(mariadbd, bin));
    ASSERT_TRUE(QFile::setPermissions(bin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                               QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup));
    const QString initFile = tree.write("userdata/MariaDB-10.11-slow-start.sql", "SELECT SLEEP(600);\n");
    handToServerUser(tree.path(), initFile);
    const int port = freePort();
    // A clean shutdown may take the whole "start" time; a stop that waited it would take 60 s.
    set({{"ip", "127.0.0.1"},        {"mysqlport", QString::number(port)}, {"start", "30"},
         {"redisdriver", "none"},    {"memcachedriver", "none"},          {"httpdriver", "none"},
         {"balloon", "0"}});
    ASSERT_TRUE(WriteDatabaseConfigs()) << log().toStdString();
    QString out;
    ASSERT_EQ(runToEnd(installDb,
                       {"--defaults-file=" + myIni, "--auth-root-authentication-method=normal", "--skip-test-db"},
                       &out, 120000),
              0)
        << out.toStdString();

    const QString boundedWait = QStringLiteral("MariaDB-10.11 was still starting and had served no one: the stop "
                                               "waited 5 s for it, then ended it");
    struct Case {
        const char* name;
        bool starting;
    };
    for (const Case c : {Case{"still starting", true}, Case{"serving", false}}) {
        SCOPED_TRACE(c.name);
        clearLog();
        QStringList args{"--defaults-file=" + myIni};
        if (c.starting)
            args << "--init-file=" + initFile;
        Server db;
        ASSERT_TRUE(db.start(bin, args));
        ASSERT_TRUE(db.waitForListen(port, 120000)) << db.output().toStdString();
        if (c.starting) {
            const qint64 pid = processOf(bin);
            ASSERT_GT(pid, 0);
            ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGSTOP), 0);
        } else {
            ASSERT_TRUE(db.waitForOutput("ready for connections", 120000)) << db.output().toStdString();
        }

        TForm4 form;
        form.ServerState = stRunning;
        form.MStop(&form);
        EXPECT_EQ(form.ServerState, stStopped);
        EXPECT_FALSE(e2e::listens(port));
        EXPECT_EQ(log().contains(boundedWait), c.starting) << log().toStdString();
        // The serving one ended by its own shutdown, not by the kill that follows the wait.
        if (!c.starting) {
            EXPECT_TRUE(db.waitForOutput("Shutdown complete")) << db.output().toStdString();
        }
        EXPECT_FALSE(log().contains("Still running after the stop")) << log().toStdString();
    }
}

// All addresses ("*") become 0.0.0.0, which the server takes; checked without listening anywhere but
// loopback: the server parses the file and prints its settings.
TEST_F(MariadbConfigTest, AllAddressesAndLogOffAreValid)
{
    set({{"ip", "*"}, {"mysql_log", "0"}});
    ASSERT_TRUE(WriteDatabaseConfigs()) << log().toStdString();
    QString out;
    ASSERT_EQ(runToEnd(mariadbd, {"--defaults-file=" + myIni, "--verbose", "--help"}, &out), 0) << out.toStdString();
    static const QRegularExpression bind(QStringLiteral("\\nbind-address\\s+0\\.0\\.0\\.0\\n"));
    static const QRegularExpression generalLog(QStringLiteral("\\ngeneral-log\\s+FALSE\\n"));
    EXPECT_TRUE(bind.match(out).hasMatch()) << out.toStdString();
    EXPECT_TRUE(generalLog.match(out).hasMatch());
    EXPECT_FALSE(out.contains("unknown variable")) << out.toStdString();
}

} // namespace
