/*
 * Prepares the environment variables that the stack's server programs run with: PATH first, then
 * the groups for PHP, temporary folders, ImageMagick, Git, OpenSSL and PEAR. The overload taking a
 * form wraps the one without arguments and turns its exceptions into a logged line and false. That
 * one gathers the settings, the inherited PATH and the user's own folders into a ServerPathInput,
 * and BuildServerPath turns this into one colon-separated string without touching the environment
 * itself. Folders of optional modules are probed below RootDir, while the values handed out are
 * built on the "progdir" setting, so the two prefixes must not be swapped.
 */
#include "EnvironmentSetup.h"

#include "StartStages.h"
#include "app/general.h"
#include "core/Environment.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "core/TemplateEngine.h"
#include "core/Text.h"
#include "core/TextFile.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The match is exact and minds letter case: "None" or an empty value counts as a driver name, and
// its folders are then added.
bool isNone(const QString& v) { return v == QLatin1String("none"); }

} // namespace

// Order matters here, since a program is looked up in PATH from left to right: PHP's folders come
// first, the inherited PATH last, so the stack's own programs win over the system's of the same
// name.
QString BuildServerPath(const ServerPathInput& in)
{
    auto v = [&in](const char* key) { return in.settings.value(QString::fromLatin1(key)); };
    const QString P = v("progdir");
    const QString phpDir = P + QStringLiteral("/modules/php/") + v("phpdriver");
    QStringList t{phpDir + QStringLiteral("/ext"), phpDir + QStringLiteral("/pear"),
                  phpDir + QStringLiteral("/pear/bin"), phpDir};
    // Without a dirExists callback every probe answers false, so the optional modules are left out
    // instead of an empty function being called.
    auto exists = [&in](const QString& rel) { return in.dirExists && in.dirExists(in.rootDir + rel); };
    if (exists(QStringLiteral("/modules/imagemagick")))
        t << P + QStringLiteral("/modules/imagemagick");
    if (exists(QStringLiteral("/modules/wget/bin")))
        t << P + QStringLiteral("/modules/wget/bin");
    if (exists(QStringLiteral("/modules/git")))
        t << P + QStringLiteral("/modules/git") << P + QStringLiteral("/modules/git/bin")
          << P + QStringLiteral("/modules/git/mingw/bin") << P + QStringLiteral("/modules/git/cmd");
    if (!isNone(v("mysql_driver")))
        t << P + QStringLiteral("/modules/database/") + v("mysql_driver") + QStringLiteral("/bin");
    if (!isNone(v("pg_driver")))
        t << P + QStringLiteral("/modules/database/") + v("pg_driver") + QStringLiteral("/bin")
          << P + QStringLiteral("/modules/database/") + v("pg_driver") + QStringLiteral("/lib");
    if (!isNone(v("mongo_driver")))
        t << P + QStringLiteral("/modules/database/") + v("mongo_driver");
    if (!isNone(v("dnsdriver")))
        t << P + QStringLiteral("/modules/dns/") + v("dnsdriver");
    if (!isNone(v("memcachedriver")))
        t << P + QStringLiteral("/modules/memcached/") + v("memcachedriver");
    if (!isNone(v("redisdriver")))
        t << P + QStringLiteral("/modules/redis/") + v("redisdriver");
    const QString d = v("httpdriver");
    t << P + QStringLiteral("/modules/http/") + d + QStringLiteral("/bin") << P + QStringLiteral("/modules/http/") + d;
    t << v("path");
    const QString crpath = v("crpath");
    // User folders go in for "2" and "3", the inherited PATH for "1" and "3"; with "3" the user
    // folders come first, and any other value adds neither.
    if (crpath == QLatin1String("2") || crpath == QLatin1String("3"))
        t << in.userFolders;
    if (crpath == QLatin1String("1") || crpath == QLatin1String("3"))
        t << in.systemPath;
    // One entry per folder: the "path" setting and the inherited PATH are lists themselves.
    QStringList out;
    // Joining and splitting again flattens entries that are lists: a "path" setting of "/a::/b:"
    // ends as "/a:/b". Empty parts must go, because an empty PATH entry means the current folder
    // on POSIX systems. Duplicates stay.
    for (const QString& part : t.join(QLatin1Char(':')).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString e = core::trimCtl(part);
        // A part can become empty only by the trimming, after the split has already dropped the
        // empty ones.
        if (!e.isEmpty())
            out << e;
    }
    return out.join(QLatin1Char(':'));
}

// The form is not used; the work reads the global state. Variables set before an exception keep
// their new values, so false can mean a half-prepared environment.
bool SetServerEnvironment(TForm4&)
{
    try {
        SetServerEnvironment();
        return true;
    } catch (const std::exception& e) {
        core::logLine(QString::fromUtf8(e.what()));
        return false;
    }
}

void SetServerEnvironment()
{
    auto& g = core::globals();
    const auto& s = g.Settings;
    auto v = [&s](const char* key) { return s.value(QString::fromLatin1(key)); };
    const QString R = g.RootDir;
    const QString P = v("progdir");
    core::debugLine(QStringLiteral("Формирование PATH"));

    ServerPathInput in;
    in.settings = s;
    in.rootDir = R;
    // The PATH remembered by the main form is preferred; the environment is asked only when there
    // is no form.
    in.systemPath = Form4 ? Form4->SystemPath : core::GetEnvVar(QStringLiteral("PATH"));
    in.dirExists = [](const QString& p) { return QFileInfo(p).isDir(); };
    const QString pathTxt = R + QStringLiteral("/userdata/config/path.txt");
    if (QFileInfo::exists(pathTxt)) {
        const auto text = core::readTextLines(pathTxt);
        // A file that cannot be read counts as an empty one. A line may hold several folders
        // parted by colons, as BuildServerPath splits them later.
        for (const QString& line : text ? text->lines : QStringList()) {
            const QString l = core::trimCtl(line);
            if (!l.isEmpty())
                in.userFolders << core::ExpandVars(l, QString(), false);
        }
    }
    const QString d = v("httpdriver");
    if (!d.contains(QLatin1String("apache"), Qt::CaseInsensitive))
        core::SetEnvVar(QStringLiteral("PHP_FCGI_MAX_REQUESTS"), v("maxrequests"));
    // Must follow the filling of the user folders and the system path above, as the string is
    // built from them here.
    core::SetEnvVar(QStringLiteral("PATH"), BuildServerPath(in));

    const QString php = P + QStringLiteral("/modules/php/") + v("phpdriver");
    const QString phpBin = php + QStringLiteral("/php");
    const QList<QPair<const char*, QString>> phpVars{
        {"PHPRC", php},          {"PHP_BIN", phpBin},  {"PHP_DIR", php + QLatin1Char('/')},
        {"PHPBIN", phpBin},      {"PHPDIR", php + QLatin1Char('/')}, {"PHP_BINARY", phpBin},
        {"PHP_BINDIR", php + QLatin1Char('/')}, {"PHP_INI", php + QStringLiteral("/php.ini")},
        {"TMP", P + QStringLiteral("/userdata/temp")},
    };
    // Several names carry the same value, so a change of the PHP folder has to reach all of them
    // through the two strings above.
    for (const auto& [name, value] : phpVars)
        core::SetEnvVar(QString::fromLatin1(name), value);
    // Debian's php-cgi would also read the system's /etc/php conf.d; the stack's php.ini is the only one.
    core::serverEnvironment().insert(QStringLiteral("PHP_INI_SCAN_DIR"), QString());
    // Programs that honour TMPDIR (most on Linux) use the stack's temporary folder as well.
    core::SetEnvVar(QStringLiteral("TMPDIR"), P + QStringLiteral("/userdata/temp"));

    if (QFileInfo(R + QStringLiteral("/modules/imagemagick")).isDir()) {
        const QString im = P + QStringLiteral("/modules/imagemagick");
        core::SetEnvVar(QStringLiteral("MAGICK_HOME"), im);
        core::SetEnvVar(QStringLiteral("MAGICK_CODER_MODULE_PATH"), im + QStringLiteral("/modules/coders"));
        core::SetEnvVar(QStringLiteral("MAGICK_CODER_FILTER_PATH"), im + QStringLiteral("/modules/filters"));
        core::SetEnvVar(QStringLiteral("MAGICK_CONFIGURE_PATH"), im);
        core::SetEnvVar(QStringLiteral("MAGICK_TEMPORARY_PATH"), P + QStringLiteral("/userdata/temp"));
    }
    // HOMEDRIVE and HOMEPATH have no meaning here; HOME is the program folder as the servers see it.
    core::SetEnvVar(QStringLiteral("HOME"), P);
    if (QFileInfo(R + QStringLiteral("/modules/git")).isDir()) {
        core::SetEnvVar(QStringLiteral("PLINK_PROTOCOL"), QStringLiteral("ssh"));
    }
    const QString ssl = P + QStringLiteral("/modules/http/") + d + QStringLiteral("/conf/openssl.cnf");
    // Set only when the chosen web server's folder brings its own configuration file; otherwise
    // the variable is left as it was.
    if (QFileInfo::exists(ssl))
        core::SetEnvVar(QStringLiteral("OPENSSL_CONF"), ssl);
    const QString pear = php + QStringLiteral("/PEAR");
    core::SetEnvVar(QStringLiteral("PHP_PEAR_SYSCONF_DIR"), pear);
    core::SetEnvVar(QStringLiteral("PHP_PEAR_INSTALL_DIR"), pear + QStringLiteral("/pear"));
    core::SetEnvVar(QStringLiteral("PHP_PEAR_DOC_DIR"), pear + QStringLiteral("/docs"));
    core::SetEnvVar(QStringLiteral("PHP_PEAR_BIN_DIR"), pear);
    core::SetEnvVar(QStringLiteral("PHP_PEAR_DATA_DIR"), pear + QStringLiteral("/data"));
    core::SetEnvVar(QStringLiteral("PHP_PEAR_PHP_BIN"), phpBin);
    core::SetEnvVar(QStringLiteral("PHP_PEAR_TEST_DIR"), pear + QStringLiteral("/tests"));
}
