#include "DbConfigFixture.h"
#include "servers/DatabaseConfig.h"
#include "servers/PhpRedisConfig.h"

#include <QDir>
#include <QFile>

namespace
{

// The shipped templates of the default modules, generated for the default selection: every
// placeholder they use must be one the engine knows, or the server would read a literal "%name%".
TEST_F(DbConfigTest, ShippedTemplatesLeaveNoPlaceholder)
{
    const QString shipped = QStringLiteral(TAVRIX_SOURCE_DIR "/stack/userdata/config/");
    const QStringList names = {"MariaDB-10.11_my.ini", "PostgreSQL-15_postgresql.conf", "PostgreSQL-15_pg_hba.conf",
                               "PHP-8.2_php.ini", "Redis-7.0.conf"};
    for (const QString& n : names)
        tree.write("userdata/config/" + n, testsupport::readFile(shipped + n));
    for (const char* d :
         {"userdata/PostgreSQL-15", "modules/database/MariaDB-10.11", "modules/php/PHP-8.2", "modules/redis/Redis-7.0"})
        tree.mkdir(d);

    static const QRegularExpression placeholder(QStringLiteral("%[A-Za-z_]+%"));
    for (const char* log : {"0", "1"}) {
        set({{"postgresql_log", log}, {"mysql_log", log}, {"ip", "*"}});
        ASSERT_TRUE(WriteDatabaseConfigs());
        ASSERT_TRUE(WritePhpRedisConfigs());
        for (const char* f : {"userdata/PostgreSQL-15/postgresql.conf", "userdata/PostgreSQL-15/pg_hba.conf",
                              "modules/database/MariaDB-10.11/my.ini", "modules/php/PHP-8.2/php.ini",
                              "modules/redis/Redis-7.0/redis.conf"}) {
            const QString text = QString::fromUtf8(tree.read(f));
            ASSERT_FALSE(text.isEmpty()) << f;
            EXPECT_FALSE(placeholder.match(text).hasMatch())
                << f << ": " << placeholder.match(text).captured().toStdString();
        }
    }
}

} // namespace
