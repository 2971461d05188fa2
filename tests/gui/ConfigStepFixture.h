#pragma once

// A program folder with the settings a start's configuration steps read, for the tests of those steps:
// the panel's globals point at a temporary tree for the test and are restored afterwards.

#include "core/Globals.h"
#include "support/TestSupport.h"

#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using SettingList = std::vector<std::pair<QString, QString>>;

class ConfigStepFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved_ = core::globals();
        reset();
    }
    void TearDown() override { core::globals() = saved_; }

    // The panel's state of a fresh start on the tree: default settings, RootDir the tree.
    void reset()
    {
        core::Globals& g = core::globals();
        g = core::Globals();
        g.RootDir = tree.path();
        g.RealSiteDir = tree.path() + QStringLiteral("/domains");
        const QString root = tree.path();
        set({
            {"progdir", root},
            {"sprogdir", root},
            {"dprogdir", root},
            {"dsprogdir", root},
            {"httpport", "80"},
            {"httpsport", "443"},
            {"memcacheport", "11211"},
            {"postgresqlport", "5432"},
            {"mysqlport", "3306"},
            {"mongodbport", "27017"},
            {"ftpport", "21"},
            {"ssitedir", root + "/domains"},
            {"sitedir", root + "/domains"},
            {"httpdriver", "Apache-2.4"},
            {"dnsdriver", "none"},
            {"phpdriver", "PHP-8.2"},
            {"maxmemcache", "64"},
            {"mysql_driver", "MariaDB-10.11"},
            {"pg_driver", "PostgreSQL-15"},
            {"mongo_driver", "MongoDB-6.0"},
            {"memcachedriver", "none"},
            {"redisdriver", "Redis-7.0"},
            {"redisport", "6379"},
            {"httpbackport", "8080"},
            {"maxrequests", "500"},
            {"allow", "0"},
            {"ip", "127.0.0.1"},
            {"mysqlcharset", "utf8mb4_unicode_ci"},
            {"email", "0"},
            {"postgresql_log", "0"},
            {"mysql_log", "0"},
            {"mongodb_log", "0"},
            {"sv95", "Writing the configuration of"},
            {"sv288", "Generated file"},
        });
    }

    static void set(const SettingList& values)
    {
        for (const auto& [k, v] : values)
            core::globals().Settings.SetVar(k, v);
    }

    // The messages of main.log, date and time cut off.
    QString log() const
    {
        static const QRegularExpression stamped(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  "),
                                                QRegularExpression::MultilineOption);
        return QString::fromUtf8(tree.read("userdata/logs/main.log")).remove(stamped);
    }

    testsupport::TempTree tree;

private:
    core::Globals saved_;
};
