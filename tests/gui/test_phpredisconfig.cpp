/*
 * Drives WritePhpRedisConfigs over a temporary tree in which the same small template serves PHP
 * and Redis, then compares the written files and the log byte for byte. A template is read from
 * userdata/config, its placeholders are filled from the settings, and the result goes under a
 * generated header into the module's own folder. PHP is handled before Redis, so a failure at PHP
 * leaves Redis untouched. Tests that loop over cases wipe the tree, call reset and rebuild before
 * applying what the case changes.
 */
#include "DbConfigFixture.h"
#include "servers/PhpRedisConfig.h"

#include <QDir>
#include <QFile>

namespace
{

// With logging off %log% turns into "#", so the second line ends up as "#log on"; %ip% takes the
// listen address.
const QByteArray kTemplate = "listen %ip%\n%log%log on\n";

class PhpRedisConfigTest : public DbConfigTest
{
protected:
    // The target folders are made here because a missing module folder makes the write fail.
    void makeAll()
    {
        tree.write("userdata/config/PHP-8.2_php.ini", kTemplate);
        tree.write("userdata/config/Redis-7.0.conf", kTemplate);
        tree.mkdir("modules/php/PHP-8.2");
        tree.mkdir("modules/redis/Redis-7.0");
    }
    QByteArray phpIni() const { return tree.read("modules/php/PHP-8.2/php.ini"); }
    QByteArray redisConf() const { return tree.read("modules/redis/Redis-7.0/redis.conf"); }
};

TEST_F(PhpRedisConfigTest, HeadersAddressAndLogSwitchOff)
{
    makeAll();
    const std::vector<std::pair<QString, QByteArray>> cases = {{"*", "0.0.0.0"}, {"192.168.1.5", "192.168.1.5"}};
    // The tree is kept between the two addresses: the second run overwrites the first one's files
    // and adds to the same log.
    for (const auto& [ip, address] : cases) {
        set({{"ip", ip}});
        ASSERT_TRUE(WritePhpRedisConfigs());
        EXPECT_EQ(phpIni(), ";\n; Generated file\n;\n\nlisten " + address + "\n#log on\n") << ip.toStdString();
        EXPECT_EQ(redisConf(), "#\n# Generated file\n#\n\nlisten " + address + "\n#log on\n") << ip.toStdString();
    }
    // Each line names its own module folder.
    const QString once =
        QStringLiteral("Writing the configuration of PHP-8.2\nWriting the configuration of Redis-7.0\n");
    EXPECT_EQ(log(), once + once);
}

TEST_F(PhpRedisConfigTest, OnlyTheTemplateDecides)
{
    struct Case {
        const char* what;
        Overrides settings;
        QByteArray noneConf; // a userdata/config/none.conf, when not empty
        QString logged;
        bool redisWritten;
    };
    const std::vector<Case> cases = {
        {"redis none, no none.conf", {{"redisdriver", "none"}}, "", "PHP-8.2\n", false},
        // "none" is a folder name like any other here: its template is used when it exists.
        {"redis none with a none.conf", {{"redisdriver", "none"}}, "x %redisport%\n", "PHP-8.2\nnone\n", false},
        {"php template missing", {{"phpdriver", "PHP-7.4"}}, "", "Redis-7.0\n", true},
    };
    for (const Case& c : cases) {
        QDir(tree.path()).removeRecursively();
        reset();
        makeAll();
        // No template here yields "old", so a different content proves that the file was written.
        tree.write("modules/redis/Redis-7.0/redis.conf", "old\n");
        // The folder exists in every case, so only the template can decide whether a file appears
        // in it.
        tree.mkdir("modules/redis/none");
        if (!c.noneConf.isEmpty())
            tree.write("userdata/config/none.conf", c.noneConf);
        set(c.settings);

        ASSERT_TRUE(WritePhpRedisConfigs()) << c.what;
        // Without the repeated words, the log of the second case shrinks to "PHP-8.2\nnone\n".
        EXPECT_EQ(log().remove(QStringLiteral("Writing the configuration of ")), c.logged) << c.what;
        EXPECT_EQ(redisConf() != "old\n", c.redisWritten) << c.what;
        if (!c.noneConf.isEmpty()) {
            EXPECT_EQ(tree.read("modules/redis/none/redis.conf"), "#\n# Generated file\n#\n\nx 6379\n") << c.what;
        } else {
            EXPECT_FALSE(QFile::exists(tree.file("modules/redis/none/redis.conf"))) << c.what;
        }
    }
}

TEST_F(PhpRedisConfigTest, FailuresAreLoggedAndLeaveTheTargetAlone)
{
    struct Case {
        const char* what;
        std::function<void(const testsupport::TempTree&)> spoil;
        QString cause;
    };
    const std::vector<Case> cases = {
        {"PHP module folder missing",
         [](const testsupport::TempTree& t) { QDir(t.file("modules/php/PHP-8.2")).removeRecursively(); },
         "PHP-8.2/php.ini"},
        {"PHP template unreadable",
         [](const testsupport::TempTree& t) {
             QFile::remove(t.file("userdata/config/PHP-8.2_php.ini"));
             // A folder under the template's name exists but cannot be read as a file. Unlike an
             // absent template, which is skipped with success, this is a failure.
             t.mkdir("userdata/config/PHP-8.2_php.ini");
         },
         "PHP-8.2_php.ini"},
        {"ip missing", [](const testsupport::TempTree&) { core::globals().Settings.Remove(QStringLiteral("ip")); },
         "\"ip\""},
    };
    for (const Case& c : cases) {
        QDir(tree.path()).removeRecursively();
        reset();
        makeAll();
        tree.write("modules/php/PHP-8.2/php.ini", "old\n");
        tree.write("modules/redis/Redis-7.0/redis.conf", "old\n");
        c.spoil(tree);

        EXPECT_FALSE(WritePhpRedisConfigs()) << c.what;
        EXPECT_TRUE(log().contains(c.cause)) << c.what << ": " << log().toStdString();
        // The first case deletes this folder together with its old php.ini, leaving nothing to
        // compare.
        if (QFileInfo(tree.file("modules/php/PHP-8.2")).isDir()) {
            EXPECT_EQ(phpIni(), "old\n") << c.what;
        }
        // The step stops at PHP's failure: Redis keeps its old file.
        EXPECT_EQ(redisConf(), "old\n") << c.what;
    }
}

} // namespace
