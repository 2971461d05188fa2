#include "DbConfigFixture.h"
#include "servers/DatabaseConfig.h"

#include <QDir>
#include <QFile>

namespace
{

const QByteArray kHash = "#\n# Generated file\n#\n\n";
// One template shape for every database file: the address and the log switch each on a line.
const QByteArray kTemplate = "  listen = %ip%\t\n%log%log = on\n";

class DatabaseConfigTest : public DbConfigTest
{
protected:
    // Templates, the PostgreSQL data folder and the module folders of every database server.
    void makeAll()
    {
        for (const char* t :
             {"PostgreSQL-15_postgresql.conf", "PostgreSQL-15_pg_hba.conf", "MariaDB-10.11_my.ini", "MongoDB-4.4.conf"})
            tree.write(QStringLiteral("userdata/config/") + t, kTemplate);
        tree.mkdir("userdata/PostgreSQL-15");
        tree.mkdir("modules/database/MariaDB-10.11");
        tree.mkdir("modules/database/MongoDB-4.4");
    }

    static QByteArray file(const QByteArray& ip, bool log)
    {
        return kHash + "listen = " + ip + "\n" + (log ? "" : "#") + "log = on\n";
    }

    QByteArray pgConf() const { return tree.read("userdata/PostgreSQL-15/postgresql.conf"); }
    QByteArray pgHba() const { return tree.read("userdata/PostgreSQL-15/pg_hba.conf"); }
    QByteArray myIni() const { return tree.read("modules/database/MariaDB-10.11/my.ini"); }
    QByteArray mongo() const { return tree.read("modules/database/MongoDB-4.4/mongodb.conf"); }
};

TEST_F(DatabaseConfigTest, AddressAndLogSwitchPerFile)
{
    struct Case {
        const char* what;
        Overrides settings;
        QByteArray pgConf, pgHba, myIni, mongo;
    };
    const std::vector<Case> cases = {
        {"ip * : PostgreSQL takes it as it is, the others all addresses",
         {{"ip", "*"}},
         file("*", false),
         file("*", false),
         file("0.0.0.0", false),
         file("0.0.0.0", false)},
        {"one address everywhere",
         {{"ip", "192.168.1.5"}},
         file("192.168.1.5", false),
         file("192.168.1.5", false),
         file("192.168.1.5", false),
         file("192.168.1.5", false)},
        {"each server its own log switch; pg_hba.conf never logs",
         {{"postgresql_log", "1"}, {"mysql_log", "true"}, {"mongodb_log", "0"}},
         file("127.0.0.1", true),
         file("127.0.0.1", false),
         file("127.0.0.1", true),
         file("127.0.0.1", false)},
    };
    makeAll();
    for (const Case& c : cases) {
        set({{"ip", "127.0.0.1"}, {"postgresql_log", "0"}, {"mysql_log", "0"}, {"mongodb_log", "0"}});
        set(c.settings);
        ASSERT_TRUE(WriteDatabaseConfigs()) << c.what;
        EXPECT_EQ(pgConf(), c.pgConf) << c.what;
        EXPECT_EQ(pgHba(), c.pgHba) << c.what;
        EXPECT_EQ(myIni(), c.myIni) << c.what;
        EXPECT_EQ(mongo(), c.mongo) << c.what;
    }
    // One line per server, PostgreSQL's two files included, in the order of the step.
    const QString once = QStringLiteral("Writing the configuration of PostgreSQL-15\n"
                                        "Writing the configuration of MariaDB-10.11\n"
                                        "Writing the configuration of MongoDB-4.4\n");
    EXPECT_EQ(log(), once + once + once);
}

TEST_F(DatabaseConfigTest, ConditionsThatLeaveAServerAlone)
{
    struct Case {
        const char* what;
        Overrides settings;
        QStringList removed; // paths under the tree taken away before the step
        QStringList untouched;
        QString logged;
    };
    const QStringList pgFiles = {"userdata/PostgreSQL-15/postgresql.conf", "userdata/PostgreSQL-15/pg_hba.conf"};
    const std::vector<Case> cases = {
        {"mysql_driver none, even with a none_my.ini",
         {{"mysql_driver", "none"}},
         {},
         {"modules/database/none/my.ini", "modules/database/MariaDB-10.11/my.ini"},
         "PostgreSQL-15\nMongoDB-4.4\n"},
        {"PostgreSQL data folder not created yet",
         {},
         {"userdata/PostgreSQL-15"},
         pgFiles,
         "MariaDB-10.11\nMongoDB-4.4\n"},
        {"PostgreSQL client-access template missing",
         {},
         {"userdata/config/PostgreSQL-15_pg_hba.conf"},
         pgFiles,
         "MariaDB-10.11\nMongoDB-4.4\n"},
        {"every server none", {{"pg_driver", "none"}, {"mysql_driver", "none"}, {"mongo_driver", "none"}}, {}, {}, ""},
        {"templates missing", {}, {"userdata/config"}, {"modules/database/MongoDB-4.4/mongodb.conf"}, ""},
    };
    for (const Case& c : cases) {
        QDir(tree.path()).removeRecursively();
        makeAll();
        tree.write("userdata/config/none_my.ini", kTemplate);
        tree.mkdir("modules/database/none");
        for (const char* p : {"userdata/PostgreSQL-15/postgresql.conf", "userdata/PostgreSQL-15/pg_hba.conf",
                              "modules/database/none/my.ini", "modules/database/MariaDB-10.11/my.ini",
                              "modules/database/MongoDB-4.4/mongodb.conf"})
            tree.write(p, "old\n");
        for (const QString& p : c.removed) {
            QDir(tree.file(p)).removeRecursively();
            QFile::remove(tree.file(p));
        }
        set({{"pg_driver", "PostgreSQL-15"}, {"mysql_driver", "MariaDB-10.11"}, {"mongo_driver", "MongoDB-4.4"}});
        set(c.settings);

        ASSERT_TRUE(WriteDatabaseConfigs()) << c.what;
        for (const QString& p : c.untouched) {
            const bool gone = c.removed.contains(QStringLiteral("userdata/PostgreSQL-15"));
            if (gone && p.startsWith(QLatin1String("userdata/PostgreSQL-15/"))) {
                EXPECT_FALSE(QFile::exists(tree.file(p))) << c.what << ": " << p.toStdString();
            } else {
                EXPECT_EQ(tree.read(p), "old\n") << c.what << ": " << p.toStdString();
            }
        }
        EXPECT_EQ(log().remove(QStringLiteral("Writing the configuration of ")), c.logged) << c.what;
    }
}

TEST_F(DatabaseConfigTest, TwoStartsWriteTheSameBytes)
{
    makeAll();
    set({{"ip", "*"}, {"postgresql_log", "1"}});
    ASSERT_TRUE(WriteDatabaseConfigs());
    const QByteArray first = pgConf() + pgHba() + myIni() + mongo();
    ASSERT_TRUE(WriteDatabaseConfigs());
    EXPECT_EQ(pgConf() + pgHba() + myIni() + mongo(), first);
}

TEST_F(DatabaseConfigTest, FailuresAreLoggedAndLeaveTheTargetAlone)
{
    struct Case {
        const char* what;
        Overrides settings;
        std::function<void(const testsupport::TempTree&)> spoil;
        QString cause;          // part of the logged cause
        QByteArray pgConfAfter; // PostgreSQL comes first: written unless the step fails before writing
    };
    const QByteArray written = file("127.0.0.1", false);
    const std::vector<Case> cases = {
        {"module folder missing",
         {},
         [](const testsupport::TempTree& t) { QDir(t.file("modules/database/MariaDB-10.11")).removeRecursively(); },
         "MariaDB-10.11/my.ini",
         written},
        {"template unreadable",
         {},
         [](const testsupport::TempTree& t) {
             QFile::remove(t.file("userdata/config/MariaDB-10.11_my.ini"));
             t.mkdir("userdata/config/MariaDB-10.11_my.ini");
         },
         "MariaDB-10.11_my.ini",
         written},
        {"a setting of the template engine missing",
         {},
         [](const testsupport::TempTree&) { core::globals().Settings.Remove(QStringLiteral("mysqlport")); },
         "mysqlport",
         "old\n"},
        {"a key of the step missing",
         {},
         [](const testsupport::TempTree&) { core::globals().Settings.Remove(QStringLiteral("mongo_driver")); },
         "mongo_driver",
         "old\n"},
        {"a log switch that is no boolean", {{"mysql_log", "yes"}}, nullptr, "mysql_log", "old\n"},
    };
    for (const Case& c : cases) {
        QDir(tree.path()).removeRecursively();
        reset();
        makeAll();
        tree.write("userdata/PostgreSQL-15/postgresql.conf", "old\n");
        if (QFileInfo::exists(tree.file("modules/database/MariaDB-10.11")))
            tree.write("modules/database/MariaDB-10.11/my.ini", "old\n");
        set(c.settings);
        if (c.spoil)
            c.spoil(tree);

        EXPECT_FALSE(WriteDatabaseConfigs()) << c.what;
        EXPECT_TRUE(log().contains(c.cause)) << c.what << ": " << log().toStdString();
        EXPECT_EQ(pgConf(), c.pgConfAfter) << c.what;
        if (QFileInfo(tree.file("modules/database/MariaDB-10.11")).isDir()) {
            EXPECT_EQ(myIni(), "old\n") << c.what;
        }
        // The step stops at the failure: MongoDB, after MySQL, is not written.
        EXPECT_FALSE(QFile::exists(tree.file("modules/database/MongoDB-4.4/mongodb.conf"))) << c.what;
    }
}

TEST_F(DatabaseConfigTest, PlanNamesTemplatesTargetsAndAddresses)
{
    makeAll();
    set({{"ip", "*"}, {"postgresql_log", "1"}, {"mongodb_log", "1"}});
    const QString r = tree.path();
    const QList<ServerConfigGroup> expected = {
        {"PostgreSQL-15",
         {{r + "/userdata/config/PostgreSQL-15_postgresql.conf", r + "/userdata/PostgreSQL-15/postgresql.conf", "",
           true},
          {r + "/userdata/config/PostgreSQL-15_pg_hba.conf", r + "/userdata/PostgreSQL-15/pg_hba.conf", "", false}}},
        {"MariaDB-10.11",
         {{r + "/userdata/config/MariaDB-10.11_my.ini", r + "/modules/database/MariaDB-10.11/my.ini", "0.0.0.0",
           false}}},
        {"MongoDB-4.4",
         {{r + "/userdata/config/MongoDB-4.4.conf", r + "/modules/database/MongoDB-4.4/mongodb.conf", "0.0.0.0",
           true}}},
    };
    EXPECT_EQ(databaseConfigGroups(core::globals().Settings, r), expected);
}

} // namespace
