#include "ServerRun.h"
#include "gui/DbConfigFixture.h"
#include "servers/PhpRedisConfig.h"

#include <QFile>

using namespace dbconfigs_e2e;

namespace
{

class RedisConfigTest : public DbConfigTest
{
protected:
    void SetUp() override
    {
        DbConfigTest::SetUp();
        redis = findProgram({"/usr/bin/redis-server"});
        if (redis.isEmpty())
            GTEST_SKIP() << "Redis is not installed";
        shipTemplate("Redis-7.0.conf");
        tree.mkdir("modules/redis/Redis-7.0");
        handToServerUser(tree.path(), tree.mkdir("userdata/Redis-7.0"));
        conf = tree.file("modules/redis/Redis-7.0/redis.conf");
    }

    QString redis, conf;
};

// Redis runs in the foreground from its file, answers on its port and keeps its snapshot with the
// user's data when it stops.
TEST_F(RedisConfigTest, ServerRunsFromTheGeneratedFile)
{
    const int port = freePort();
    set({{"ip", "127.0.0.1"}, {"redisport", QString::number(port)}});
    ASSERT_TRUE(WritePhpRedisConfigs()) << log().toStdString();

    Server r;
    ASSERT_TRUE(r.start(redis, {conf}));
    ASSERT_TRUE(r.waitForListen(port)) << r.output().toStdString();
    EXPECT_EQ(askLine(port, "PING\r\n"), "+PONG\r\n");
    EXPECT_TRUE(r.stop()) << r.output().toStdString();
    EXPECT_TRUE(QFile::exists(tree.file("userdata/Redis-7.0/Redis-7.0.rdb"))) << r.output().toStdString();
}

// "*" becomes 0.0.0.0 in the file; the test still listens on loopback only, by a later command-line
// option that overrides the file's address.
TEST_F(RedisConfigTest, AllAddressesAreValid)
{
    const int port = freePort();
    set({{"ip", "*"}, {"redisport", QString::number(port)}});
    ASSERT_TRUE(WritePhpRedisConfigs()) << log().toStdString();
    ASSERT_TRUE(tree.read("modules/redis/Redis-7.0/redis.conf").contains("\nbind 0.0.0.0\n"));

    Server r;
    ASSERT_TRUE(r.start(redis, {conf, "--bind", "127.0.0.1", "--save", ""}));
    ASSERT_TRUE(r.waitForListen(port)) << r.output().toStdString();
    EXPECT_EQ(askLine(port, "PING\r\n"), "+PONG\r\n");
    EXPECT_TRUE(r.stop()) << r.output().toStdString();
}

} // namespace
