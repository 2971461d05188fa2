#include "ServerRun.h"
#include "gui/DbConfigFixture.h"
#include "servers/DatabaseConfig.h"

#include <QFile>

using namespace dbconfigs_e2e;

namespace
{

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
