/*
 * Decides which system user each server runs as and gives those users the files they need when the
 * stack is started by root. serviceAccountFor picks the account for a launch, prepareServerFolders
 * makes the data folders and hands over folders, logs and leftovers, and shareWithWebServers opens
 * a single config file to www-data. Started by an ordinary user, the code changes no ownership and
 * merely makes folders. A refused handover is logged and the rest goes on.
 */
#include "ServiceAccounts.h"

#include "core/Globals.h"
#include "core/Log.h"
#include "core/Setting.h"
#include "platform/Accounts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// An empty name counts as none too; otherwise a path such as userdata/ plus the name would mean
// userdata itself.
bool isNone(const QString& x)
{
    return x.isEmpty() || x == QLatin1String("none");
}

void logRefusal(const QString& user, const QString& why)
{
    core::logLine(core::langFormat("sv2720", "Not handed to the user {1}: {2}", {user, why}));
}

// Logs the missing user here, so the caller has only to skip that server's files.
std::optional<platform::Account> account(const QString& user)
{
    auto a = platform::findAccount(user);
    if (!a)
        logRefusal(user, core::langFormat("sv2721", "the user {1} does not exist (its server package is not installed)",
                                          {user}));
    return a;
}

// The files of one server in userdata/logs (made when missing) and userdata/temp (left over by a start
// as root, when the server ran as root itself).
struct Owned {
    QString user;
    QStringList folders; // data folders under userdata, made when missing
    QStringList logs;
    // Handed over only if present, whereas logs are also created; a pid file left by a root run
    // could otherwise not be replaced by the service user.
    QStringList leftovers;
};

} // namespace

// Goes by the file name alone, so the module folder and version do not matter:
// modules/php/php-8/php-cgi gives www-data. A program not listed gets an empty account.
ServiceAccount serviceAccountOf(const QString& program)
{
    const QString name = QFileInfo(program).fileName();
    if (name == QLatin1String("httpd") || name == QLatin1String("nginx"))
        return {QStringLiteral("www-data"), {}, true};
    if (name == QLatin1String("php-cgi"))
        return {QStringLiteral("www-data"), {}, false};
    // This server takes the user through its own switch, which serviceAccountFor appends to the
    // arguments; servers with an empty list here get no extra argument.
    if (name == QLatin1String("mysqld"))
        return {QStringLiteral("mysql"), {QStringLiteral("--user=mysql")}, false};
    if (name == QLatin1String("memcached"))
        return {QStringLiteral("memcache"), {QStringLiteral("-u"), QStringLiteral("memcache")}, false};
    if (name == QLatin1String("named"))
        return {QStringLiteral("bind"), {QStringLiteral("-u"), QStringLiteral("bind")}, false};
    if (name == QLatin1String("redis-server"))
        return {QStringLiteral("redis"), {}, false};
    if (name == QLatin1String("initdb") || name == QLatin1String("pg_ctl") || name == QLatin1String("postgres"))
        return {QStringLiteral("postgres"), {}, false};
    return {};
}

// The launch is copied to asRun first, so the caller can use it in every case. Without root the
// arguments stay as given and the account is empty; as root, mysqld for example gains
// --user=mysql.
ServiceAccount serviceAccountFor(const ServerLaunch& launch, ServerLaunch* asRun)
{
    *asRun = launch;
    if (::geteuid() != 0)
        return {};
    ServiceAccount a = serviceAccountOf(launch.program);
    asRun->args << a.ownSwitch;
    return a;
}

// Gives one name for both making the folder and handing it over in prepareServerFolders: "mysql-8"
// becomes "mysql-8_files".
QString mysqlFilesFolder(const QString& mysqlDriver)
{
    return mysqlDriver + QStringLiteral("_files");
}

QString dnsWorkFolder(const QString& dnsDriver)
{
    return dnsDriver + QStringLiteral("_work");
}

// Works in three steps: make the data folders for any user, then, as root only, collect what each
// selected server owns, and finally hand it over account by account. It belongs before the servers
// start, since they need these folders and logs to be writable.
void prepareServerFolders(const core::TAssocArray& s, const QString& rootDir)
{
    // The five driver names are read before any folder is made, so a missing one throws while the
    // disk is unchanged.
    const auto v = [&s](const char* key) { return core::settingText(s, QString::fromLatin1(key)); };
    const QString userdata = rootDir + QStringLiteral("/userdata/");
    const QString http = v("httpdriver"), my = v("mysql_driver"), pg = v("pg_driver"), rd = v("redisdriver"),
                  dns = v("dnsdriver");

    // Folders the templates name, for any user.
    if (!isNone(rd)) {
        QDir().mkpath(userdata + rd);
        // Snapshots used to lie in userdata itself.
        const QString old = userdata + rd + QStringLiteral(".rdb");
        const QString now = userdata + rd + QLatin1Char('/') + rd + QStringLiteral(".rdb");
        struct stat st {
        };
        // The order of the tests matters, as both lstat calls fill the same st: the file type must
        // be checked before the second call overwrites it. The move happens only for a regular old
        // file with nothing at the new path, because rename would replace a newer snapshot there.
        // For "redis-7", userdata/redis-7.rdb moves to userdata/redis-7/redis-7.rdb.
        if (::lstat(QFile::encodeName(old).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::lstat(QFile::encodeName(now).constData(), &st) != 0)
            ::rename(QFile::encodeName(old).constData(), QFile::encodeName(now).constData());
    }
    if (!isNone(my))
        QDir().mkpath(userdata + mysqlFilesFolder(my));
    if (!isNone(dns))
        QDir().mkpath(userdata + dnsWorkFolder(dns));
    // Only root can give files to another user; otherwise the servers run as the current user, who
    // made the folders.
    if (::geteuid() != 0)
        return;

    std::vector<Owned> owned;
    if (!isNone(http)) {
        // PHP's mail() runs the mail relay as www-data: it keeps mail in temp/email and writes its logs.
        Owned web{QStringLiteral("www-data"),
                  {QStringLiteral("temp/email")},
                  {v("phpdriver") + QStringLiteral("_error.log"), QStringLiteral("sendmail_error.log"),
                   QStringLiteral("mail_debug.log")},
                  {QStringLiteral("httpd.pid"), QStringLiteral("nginx.pid")}};
        // The two name tests are independent, so a driver whose name contains both Apache and
        // nginx gets both pairs of logs, _errora and _queriesa as well as _error and _queries.
        if (http.contains(QLatin1String("apache"), Qt::CaseInsensitive))
            web.logs << http + QStringLiteral("_errora.log") << http + QStringLiteral("_queriesa.log");
        if (http.contains(QLatin1String("nginx"), Qt::CaseInsensitive))
            web.logs << http + QStringLiteral("_error.log") << http + QStringLiteral("_queries.log");
        owned.push_back(web);
    }
    if (!isNone(my))
        owned.push_back({QStringLiteral("mysql"),
                         {my, mysqlFilesFolder(my)},
                         {my + QStringLiteral("_queries.log")},
                         {QStringLiteral("mysql.pid"), QStringLiteral("mysql.sock")}});
    if (!isNone(pg))
        // The data folder itself is made for the initialiser on the first start.
        owned.push_back({QStringLiteral("postgres"),
                         QFileInfo(userdata + pg).isDir() ? QStringList{pg} : QStringList{},
                         {pg + QStringLiteral("_error.log")},
                         {QStringLiteral("postgresql.pid")}});
    if (!isNone(rd))
        owned.push_back({QStringLiteral("redis"), {rd}, {}, {}});
    if (!isNone(dns))
        owned.push_back({QStringLiteral("bind"),
                         {dnsWorkFolder(dns)},
                         {dns + QStringLiteral(".log")},
                         {QStringLiteral("named.pid")}});

    QString why;
    // The temp folder is used by several accounts, so it is shared rather than given to one, and a
    // refusal is logged under "*" instead of a user.
    if (!platform::shareFolder(rootDir, QStringLiteral("userdata/temp"), &why))
        logRefusal(QStringLiteral("*"), why);
    for (const Owned& o : owned) {
        // A user that does not exist costs only its own server the handover; the remaining entries
        // are still handled.
        const auto a = account(o.user);
        if (!a)
            continue;
        // Mode 0750 gives the service user full use, its group reading and entering, and others
        // nothing.
        for (const QString& f : o.folders)
            if (!platform::handFolderTo(rootDir, QStringLiteral("userdata/") + f, *a, 0750, &why))
                logRefusal(o.user, why);
        // The true here and the false for leftovers match Owned: a missing log is created, a
        // missing pid or socket file is not.
        for (const QString& f : o.logs)
            if (!platform::handFileTo(rootDir, QStringLiteral("userdata/logs/") + f, *a, true, &why))
                logRefusal(o.user, why);
        for (const QString& f : o.leftovers)
            if (!platform::handFileTo(rootDir, QStringLiteral("userdata/temp/") + f, *a, false, &why))
                logRefusal(o.user, why);
    }
}

void shareWithWebServers(const QString& path)
{
    if (::geteuid() != 0)
        return;
    const auto web = platform::findAccount(QStringLiteral("www-data"));
    if (!web)
        return;
    // Opened once and then handled by descriptor, so the checks and the changes apply to the same
    // file even if the path is replaced meanwhile. O_NOFOLLOW refuses a symbolic link as the last
    // part of the path, and O_NONBLOCK keeps the open from hanging on a pipe.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat info {
    };
    // Changes only a regular file that root owns and that has a single name, since a second hard
    // link would have its rights changed as well. A file already at 0640 with the right group is
    // left alone; one at 0600 with root's group becomes 0640 with www-data's.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 && info.st_uid == 0 &&
        (info.st_gid != web->gid || (info.st_mode & 07777) != 0640)) {
        // The group is changed before the mode, so that the group read bit in 0640 is opened for
        // www-data and not for the earlier group.
        [[maybe_unused]] const int owned = ::fchown(fd, 0, web->gid);
        [[maybe_unused]] const int narrowed = ::fchmod(fd, 0640);
    }
    ::close(fd);
}

// These are the same six users that serviceAccountOf can return; a new account there needs its
// name here as well.
QStringList serviceUserNames()
{
    return {QStringLiteral("www-data"), QStringLiteral("mysql"),    QStringLiteral("postgres"),
            QStringLiteral("redis"),    QStringLiteral("memcache"), QStringLiteral("bind")};
}
