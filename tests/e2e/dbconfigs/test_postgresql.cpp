#include "ServerRun.h"
#include "gui/DbConfigFixture.h"
#include "servers/DatabaseConfig.h"

#include <QFile>
#include <QThread>

using namespace dbconfigs_e2e;

namespace
{

const QString kBin = QStringLiteral("/usr/lib/postgresql/15/bin/");

// PostgreSQL 15 from its generated postgresql.conf and pg_hba.conf, with the setting `ip` "*" (all
// addresses: the form each file must accept) and the log switched on.
TEST_F(DbConfigTest, PostgresqlRunsFromTheGeneratedFiles)
{
    if (findProgram({kBin + "postgres"}).isEmpty() || findProgram({"/usr/bin/psql"}).isEmpty())
        GTEST_SKIP() << "PostgreSQL 15 is not installed";
    const int port = freePort();
    set({{"mysql_driver", "none"},
         {"mongo_driver", "none"},
         {"ip", "*"},
         {"postgresql_log", "1"},
         {"postgresqlport", QString::number(port)}});
    shipTemplate("PostgreSQL-15_postgresql.conf");
    shipTemplate("PostgreSQL-15_pg_hba.conf");
    const QString data = tree.mkdir("userdata/PostgreSQL-15");
    for (const char* d : {"userdata/temp", "userdata/logs"})
        handToServerUser(tree.path(), tree.mkdir(d));
    handToServerUser(tree.path(), data);

    // The cluster as the first launch creates it; then the step writes the stack's files into it.
    QString out;
    ASSERT_EQ(runToEnd(kBin + "initdb",
                       {"-U", "postgres", "-A", "trust", "-N", "-D", data, "--encoding=UTF8", "--locale=C.UTF-8"},
                       &out),
              0)
        << out.toStdString();
    ASSERT_TRUE(WriteDatabaseConfigs()) << log().toStdString();
    handToServerUser(tree.path(), data);
    ASSERT_TRUE(tree.read("userdata/PostgreSQL-15/pg_hba.conf").startsWith("#\n# Generated file\n#\n\n"));

    for (const auto& [name, value] : {std::pair{"port", QString::number(port)}, {"listen_addresses", "*"}}) {
        ASSERT_EQ(runToEnd(kBin + "postgres", {"-D", data, "-C", name}, &out), 0) << out.toStdString();
        EXPECT_EQ(out.trimmed(), value) << name;
    }

    // The test listens on loopback only; pg_hba.conf is read as generated and must have no bad line.
    Server pg;
    ASSERT_TRUE(pg.start(kBin + "postgres", {"-D", data, "-c", "listen_addresses=127.0.0.1"}));
    ASSERT_TRUE(pg.waitForListen(port)) << pg.output().toStdString();
    const QString query = QStringLiteral("select count(*) from pg_hba_file_rules where error is not null");
    // The port listens a moment before the server takes queries ("the database system is starting up").
    int rc = -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        rc = runToEnd("/usr/bin/psql",
                      {"-h", "127.0.0.1", "-p", QString::number(port), "-U", "postgres", "-d", "postgres", "-Atc", query},
                      &out);
        if (rc == 0 || !out.contains(QLatin1String("starting up")))
            break;
        QThread::msleep(100);
    }
    ASSERT_EQ(rc, 0) << out.toStdString();
    EXPECT_EQ(out.trimmed(), "0");
    EXPECT_TRUE(QFile::exists(tree.file("userdata/temp/postgresql.pid")));
    EXPECT_TRUE(pg.stop(SIGINT)) << pg.output().toStdString();
    // With the log on, the statement went to the server's log in the stack's logs folder.
    EXPECT_TRUE(tree.read("userdata/logs/PostgreSQL-15_error.log").contains("pg_hba_file_rules"));
}

} // namespace
