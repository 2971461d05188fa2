/*
 * Checks that php-cgi accepts the generated php.ini and loads the expected extensions from it. The
 * test builds a module folder whose ext is a link to Debian's extensions, writes the
 * configuration, hands the tree over, then runs php-cgi twice and searches both outputs. It is
 * skipped when php-cgi or the extensions are absent.
 */
#include "ServerRun.h"
#include "gui/DbConfigFixture.h"
#include "servers/PhpRedisConfig.h"

#include <QDir>
#include <QFile>

using namespace dbconfigs_e2e;

namespace
{

// The folder of Debian's shared PHP extensions (named after the PHP API date).
QString debianExtensionDir()
{
    const QDir lib(QStringLiteral("/usr/lib/php"));
    // Reversed name order tries the newest API folder first; one without mysqli.so is passed over.
    for (const QString& d : lib.entryList({"20*"}, QDir::Dirs, QDir::Name | QDir::Reversed))
        if (QFile::exists(lib.filePath(d) + "/mysqli.so"))
            return lib.filePath(d);
    return {};
}

// php-cgi from the generated php.ini, its extensions in the module's ext folder as the stack ships
// them. The stack's php-cgi reads no system ini folder (that would load every extension twice).
TEST_F(DbConfigTest, PhpCgiLoadsTheGeneratedIniWithEveryExtension)
{
    const QString php = findProgram({"/usr/bin/php-cgi8.2", "/usr/bin/php-cgi"});
    const QString ext = debianExtensionDir();
    if (php.isEmpty() || ext.isEmpty())
        GTEST_SKIP() << "php-cgi or its extensions are not installed";
    shipTemplate("PHP-8.2_php.ini");
    tree.mkdir("modules/php/PHP-8.2");
    ASSERT_TRUE(QFile::link(ext, tree.file("modules/php/PHP-8.2/ext")));
    set({{"ip", "*"}, {"redisdriver", "none"}});
    ASSERT_TRUE(WritePhpRedisConfigs()) << log().toStdString();
    const QString ini = tree.file("modules/php/PHP-8.2/php.ini");
    // Has to follow the writing of php.ini so that the new file is handed over too. The ext link
    // changes owner, but not the system folder behind it.
    handToServerUser(tree.path(), tree.file("modules"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PHP_INI_SCAN_DIR"), QString());
    QString info, modules;
    ASSERT_EQ(runToEnd(php, {"-c", ini, "-i"}, &info, 30000, env), 0) << info.toStdString();
    ASSERT_EQ(runToEnd(php, {"-c", ini, "-m"}, &modules, 30000, env), 0) << modules.toStdString();

    EXPECT_TRUE(info.contains("Loaded Configuration File") && info.contains(ini)) << "php.ini not read";
    // PHP can exit with 0 although an extension failed to load, so the text is searched as well.
    // The optional tag lets both "Warning:" and "Warning</b>:" match, while the colon keeps out
    // the bare word.
    static const QRegularExpression complaint(
        QStringLiteral("\\b(Warning|Notice|Deprecated|Fatal error)(</b>)?:|Unable to load|already loaded|Cannot load"));
    for (const QString* out : {&info, &modules}) {
        const QRegularExpressionMatch m = complaint.match(*out);
        EXPECT_FALSE(m.hasMatch()) << m.captured().toStdString() << " in:\n" << out->left(3000).toStdString();
    }
    for (const char* name : {"Zend OPcache", "mysqli", "pdo_mysql", "pgsql", "pdo_pgsql", "sqlite3", "mbstring", "curl",
                             "gd", "intl", "dom", "SimpleXML", "xsl", "zip", "bcmath", "redis", "memcached"})
        EXPECT_TRUE(modules.contains(QStringLiteral("\n") + name + "\n")) << name;
}

} // namespace
