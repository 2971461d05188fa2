#pragma once

// A program folder in a temporary tree with the settings a start's configuration stages read, for the
// tests of the mail, scheduler, FTP and web tool writers.

#include "core/Globals.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

#include <ostream>
#include <sys/stat.h>
#include <utility>
#include <vector>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

inline void PrintTo(const QByteArray& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using Overrides = std::vector<std::pair<QString, QString>>;

class ConfigStageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved_ = core::globals();
        core::Globals& g = core::globals();
        g = core::Globals();
        g.RootDir = tree.path();
        g.RealSiteDir = tree.path() + QStringLiteral("/domains");
        set({
            {"progdir", tree.path()},
            {"sprogdir", tree.path()},
            {"dprogdir", tree.path()},
            {"dsprogdir", tree.path()},
            {"httpport", "80"},
            {"httpsport", "443"},
            {"memcacheport", "11211"},
            {"postgresqlport", "5432"},
            {"mysqlport", "3306"},
            {"mongodbport", "27017"},
            {"ftpport", "2121"},
            {"sftpport", "990"},
            {"ssitedir", tree.path() + "/domains"},
            {"sitedir", tree.path() + "/domains"},
            {"httpdriver", "Apache-2.4"},
            {"dnsdriver", "none"},
            {"phpdriver", "PHP-8.2"},
            {"maxmemcache", "64"},
            {"mysql_driver", "MariaDB-10.11"},
            {"pg_driver", "PostgreSQL-15"},
            {"mongo_driver", "MongoDB-4.4"},
            {"memcachedriver", "Memcached-1.6"},
            {"redisdriver", "Redis-7.0"},
            {"redisport", "6379"},
            {"httpbackport", "8080"},
            {"maxrequests", "500"},
            {"allow", "0"},
            {"ip", "127.0.0.1"},
            {"mysqlcharset", "utf8mb4_unicode_ci"},
            {"email", "0"},
            {"emformat", "eml"},
            {"debugmail", "0"},
            {"ftp", "1"},
            {"ftpconnecttimeout", "30"},
            {"ftpcommandtimeout", "300"},
            {"smtp_ssl", "0"},
            {"smtp_server", "smtp.example.org"},
            {"smtp_port", "25"},
            {"auth_username", "mailer"},
            {"auth_password", "s3cret"},
            {"pop3_server", ""},
            {"pop3_username", ""},
            {"pop3_password", ""},
            {"force_sender", ""},
            {"sv8", " phpMemcachedAdmin"},
            {"sv95", "Writing the configuration of"},
            {"sv96", "Writing the mail configuration"},
            {"sv97", "Writing the FTP server configuration"},
            {"sv98", "Writing the database web interface configuration"},
            {"sv99", "Writing the phpPgAdmin configuration"},
            {"sv288", "Generated file"},
        });
    }
    void TearDown() override { core::globals() = saved_; }

    static void set(const Overrides& values)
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

    void clearLog() const { QFile::remove(tree.file("userdata/logs/main.log")); }

    bool exists(const QString& rel) const { return QFile::exists(tree.file(rel)); }

    // Permission bits of a file, or -1 when it is missing.
    int mode(const QString& rel) const
    {
        struct stat st {
        };
        if (::stat(QFile::encodeName(tree.file(rel)).constData(), &st) != 0)
            return -1;
        return static_cast<int>(st.st_mode & 07777);
    }

    // The shipped template of that name, copied into the tree.
    void shipTemplate(const QString& name) const
    {
        tree.write("userdata/config/" + name,
                   testsupport::readFile(QStringLiteral(TAVRIX_SOURCE_DIR "/stack/userdata/config/") + name));
    }

    testsupport::TempTree tree;

private:
    core::Globals saved_;
};
