// The default stack from an assembled portable tree with copies of the real Debian servers: the
// start's stages bring up Apache with PHP, MariaDB, PostgreSQL (first start: the initialiser), Redis and
// memcached on free high ports; a site's PHP page answers by its name; the stop ends every server,
// the databases shut down cleanly and the hosts file keeps the user's lines.
#include "app/general.h"
#include "core/Globals.h"
#include "servers/DatabaseConfig.h"
#include "servers/EnvironmentSetup.h"
#include "servers/Hooks.h"
#include "servers/HostsBlock.h"
#include "servers/Launch.h"
#include "servers/PhpRedisConfig.h"
#include "servers/Readiness.h"
#include "servers/ServerExecutables.h"
#include "servers/Stop.h"
#include "servers/WebServerConfig.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>


using testsupport::TempTree;

namespace {

int freePort()
{
    QTcpServer s;
    s.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    return s.serverPort();
}

bool listens(int port)
{
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    return s.waitForConnected(2000);
}

QByteArray httpGet(int port, const QByteArray& host)
{
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    if (!s.waitForConnected(3000))
        return {};
    s.write("GET / HTTP/1.0\r\nHost: " + host + "\r\n\r\n");
    QByteArray out;
    while (s.waitForReadyRead(5000))
        out += s.readAll();
    return out;
}

void setProfileValue(const QString& file, const QString& key, const QString& value)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(f.readAll());
    f.close();
    const QRegularExpression re(QStringLiteral("(?m)^%1=.*$").arg(key));
    ASSERT_TRUE(text.contains(re)) << key.toStdString();
    text.replace(re, key + QLatin1Char('=') + value);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
}

} // namespace

class Stack : public ::testing::TestWithParam<const char*>
{
};

TEST_P(Stack, StartsTheDefaultStackAndStopsItCleanly)
{
    TempTree tmp;
    // As root the runner has assembled the tree (with the low-port capability) and handed it over.
    QString tree = qEnvironmentVariable("TAVRIX_E2E_TREE");
    if (tree.isEmpty()) {
        tree = tmp.path() + QStringLiteral("/Tavrix");
        QProcess assemble;
        assemble.start(QStringLiteral(TAVRIX_SOURCE_DIR "/scripts/assemble-stack"), {tree, QStringLiteral("-")});
        ASSERT_TRUE(assemble.waitForFinished(120000));
        ASSERT_EQ(assemble.exitCode(), 0) << assemble.readAllStandardError().toStdString();
    }
    // The name server is left out: its port is fixed (53), and a program started with the low-port
    // capability cannot be recognised by an unprivileged panel (its /proc entry is closed to its owner).

    const QString hosts = tmp.write(QStringLiteral("hosts"), "127.0.0.1 localhost\n10.1.2.3 user-line.test\n");
    const QByteArray userHosts = testsupport::readFile(hosts);
    qputenv("TAVRIX_HOSTS_FILE", hosts.toUtf8());

    const int http = freePort(), mysql = freePort(), pg = freePort(), redis = freePort(), memcache = freePort();
    const QString profile = tree + QStringLiteral("/userdata/profiles/Default.ini");
    const QList<QPair<const char*, QString>> values{
        {"httpport", QString::number(http)},   {"mysqlport", QString::number(mysql)},
        {"postgresqlport", QString::number(pg)}, {"redisport", QString::number(redis)},
        {"memcacheport", QString::number(memcache)}, {"pg_driver", QStringLiteral("PostgreSQL-15")},
        {"redisdriver", QStringLiteral("Redis-7.0")}, {"memcachedriver", QStringLiteral("Memcached-1.6")},
        {"start", QStringLiteral("30")}, {"httpdriver", QString::fromLatin1(GetParam())},
        {"phpport", QString::number(freePort())}, {"httpbackport", QString::number(freePort())}, {"crdomain", QStringLiteral("0")},
    };
    for (const auto& [k, v] : values)
        setProfileValue(profile, QString::fromLatin1(k), v);

    // A site of the user's with a PHP page.
    QDir().mkpath(tree + QStringLiteral("/domains/site.test/public_html"));
    QFile index(tree + QStringLiteral("/domains/site.test/public_html/index.php"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("<?php echo 'site says ', 6 * 7, ' from ', $_SERVER['HTTP_HOST'];\n");
    index.close();

    TForm4 form;
    Form4 = &form;
    form.RootDir() = tree;
    form.ProfileName = QStringLiteral("Default");
    form.InstallKey = QStringLiteral("K");
    form.InstanceCaption = QStringLiteral("TavrixE2E");
    form.ChangeLang(&form);
    form.BuildDomainLists();
    ASSERT_TRUE(form.dm1.IsSet(QStringLiteral("site.test"))) << form.RealSiteDir.toStdString() << " " << form.dm1.Length() << testsupport::readFile(tree + QStringLiteral("/userdata/logs/main.log")).toStdString();

    // The menu's site list, which the tray menu builder fills from the site table.
    for (int i = 0; i < form.dm1.Length(); ++i)
        form.DomainList << form.dm1.GetKey(i);

    // The start's stages from the configuration files on.
    servers::ProbeHostsWritable(form);
    ASSERT_TRUE(servers::WriteHostsBlock(form));
    ASSERT_TRUE(WriteDatabaseConfigs());
    ASSERT_TRUE(WritePhpRedisConfigs());
    ASSERT_TRUE(WriteWebServerConfig(form));
    SetServerEnvironment();
    RunHook(QStringLiteral("pre_start"));
    form.ServerState = stBusy;
    // Whatever fails below, the servers this test started end with it.
    struct Ender {
        TForm4& f;
        ~Ender()
        {
            if (f.ServerState == stRunning)
                f.MStop(nullptr);
            KillServerExecutables();
            Form4 = nullptr;
        }
    } ender{form};
    LaunchServers();
    CheckServersReady();
    const QString log = QString::fromUtf8(testsupport::readFile(tree + QStringLiteral("/userdata/logs/main.log")));
    ASSERT_EQ(form.ServerState, stRunning) << log.toStdString();

    for (int port : {http, mysql, pg, redis, memcache})
        EXPECT_TRUE(listens(port)) << port;
    // The hosts block names the site; its page answers at that address by the site's name.
    const QString block = QString::fromUtf8(testsupport::readFile(hosts));
    const auto m = QRegularExpression(QStringLiteral("(?m)^(\\S+)\\s+site\\.test\\b")).match(block);
    ASSERT_TRUE(m.hasMatch()) << block.toStdString();
    EXPECT_EQ(m.captured(1), QStringLiteral("127.0.0.1"));
    const QByteArray page = httpGet(http, "site.test");
    EXPECT_TRUE(page.contains("site says 42 from site.test")) << page.left(600).toStdString();
    EXPECT_TRUE(QFile::exists(tree + QStringLiteral("/userdata/PostgreSQL-15/PG_VERSION")));

    form.MStop(nullptr);
    EXPECT_EQ(form.ServerState, stStopped);
    EXPECT_TRUE(stillRunningServers().isEmpty()) << stillRunningServers().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(testsupport::readFile(hosts), userHosts);
    EXPECT_TRUE(testsupport::readFile(tree + QStringLiteral("/userdata/logs/MariaDB-10.11_error.log")).contains("Shutdown complete"));
    EXPECT_TRUE(testsupport::readFile(tree + QStringLiteral("/userdata/logs/PostgreSQL-15_error.log"))
                    .contains("database system is shut down"));
}

// Apache with PHP inside; Nginx with PHP FastCGI workers; Apache behind Nginx.
INSTANTIATE_TEST_SUITE_P(WebServers, Stack, ::testing::Values("Apache-2.4", "Nginx-1.22", "Apache-2.4-Nginx-1.22"),
                         [](const auto& info) {
                             return QString::fromLatin1(info.param).remove(QLatin1Char('.')).remove(QLatin1Char('-')).toStdString();
                         });
