#include "SettingsLoader.h"
#include "SettingsSchema.h"

#include "Helpers.h"
#include "IniFile.h"
#include "Log.h"
#include "Profiles.h"
#include "Text.h"
#include "VirtualDriveRule.h"
#include "WebCredential.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

namespace core
{

namespace
{

const QString kMain = QStringLiteral("main");

QStringList keyList(std::initializer_list<const char*> names)
{
    QStringList out;
    for (const char* n : names)
        out << QString::fromLatin1(n);
    return out;
}

// A path the servers and the panel take as it stands: on Linux one that begins with "/".
bool isAbsolutePath(const QString& path)
{
    return path.startsWith(QLatin1Char('/'));
}

class Loader
{
public:
    explicit Loader(const LoaderInput& in) : in_(in) {}

    LoaderResult run();

private:
    void debug(const QString& text) const
    {
        if (in_.DebugMode)
            logLine(text);
    }
    QString get(const QString& key) const { return r_.Settings.value(key); }
    void set(const QString& key, const QString& value) { r_.Settings.SetVar(key, value); }

    void readProfile();
    void readInit();
    void readSectionLines(const IniFile& ini, const QString& section);
    void derivePaths();
    void checkModules();
    void listLanguages();
    void readLanguage();
    void checkFlags();
    void checkDrivers();

    const LoaderInput& in_;
    LoaderResult r_;
    QString profileFile_;
    QString initFile_;
};

LoaderResult Loader::run()
{
    profileFile_ = profileIniPath(in_.RootDir, in_.ProfileName);
    initFile_ = initIniPath(in_.RootDir);
    readProfile();
    readInit();
    checkFlags();
    checkDrivers();
    debug(QStringLiteral("Конец процесса чтения настроек"));

    set(QStringLiteral("real_ip"), get(QStringLiteral("ip")));
    const QString hosts = qEnvironmentVariable("TAVRIX_HOSTS_FILE");
    set(QStringLiteral("hostsfile"), hosts.isEmpty() ? QStringLiteral("/etc/hosts") : hosts);
    debug(QStringLiteral("Проверка доступности HOSTS файла"));
    r_.HostsWritable = false;
    debug(QStringLiteral("Формирование переменных"));
    set(QStringLiteral("path"), QStringLiteral("/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"));

    // The user's own tools may be kept inside the tree and named relative to it.
    const QString placeholder = QStringLiteral("%realprogdir%");
    for (const auto& [from, to] :
         {std::pair{"textred", "wtextred"}, {"browser", "wbrowser"}, {"filebrowser", "wfilebrowser"}}) {
        QString v = get(QString::fromLatin1(from));
        if (!v.isEmpty())
            v.replace(placeholder, in_.RootDir, Qt::CaseInsensitive);
        set(QString::fromLatin1(to), v);
    }

    derivePaths();
    checkModules();
    set(QStringLiteral("ssitedir"), get(QStringLiteral("sitedir")).replace(QLatin1Char('\\'), QLatin1Char('/')));
    listLanguages();

    const QString cgi = QStringLiteral("cgiprocess");
    if (settingInt(get(cgi), cgi, profileFile_) < 1)
        set(cgi, QStringLiteral("1"));

    debug(QStringLiteral("Применение темы оформления"));
    if (!in_.IsVistaOrLater)
        set(QStringLiteral("ftp"), QStringLiteral("0"));

    // Read before the language texts can shadow the key; a bad flag must fail the run, not the timer.
    const QString cu = QStringLiteral("checkupdate");
    r_.CheckUpdate = settingBool(get(cu), cu, initFile_);

    debug(QStringLiteral("Чтение языкового файла"));
    readLanguage();
    return std::move(r_);
}

// Every switch of the profile is read as a flag later, by the start and by the stop alike; a value that
// is no flag ends the run here, naming the file, rather than a stop halfway.
void Loader::checkFlags()
{
    for (const SettingKey& k : settingKeys()) {
        const QString key = QString::fromLatin1(k.key);
        if (k.file != SettingsFile::ProfileIni || k.form != SettingForm::Bool || !r_.Settings.IsSet(key))
            continue;
        const QString value = trimCtl(r_.Settings.GetVar(key));
        if (!value.isEmpty())
            settingBool(value, key, profileFile_);
    }
}

// Each server's version is a folder name: its folder, programs and log files are named by it, and a
// value with "/" or ".." would lead them, and the deletion of the logs, out of the tree.
void Loader::checkDrivers()
{
    for (const char* key : {"httpdriver", "phpdriver", "mysql_driver", "pg_driver", "mongo_driver", "memcachedriver",
                            "redisdriver", "dnsdriver"}) {
        const QString value = get(QString::fromLatin1(key));
        if (value.contains(QLatin1Char('/')) || value.contains(QLatin1Char('\\')) ||
            value.contains(QLatin1String("..")) || value == QLatin1String("."))
            throw ESettingsError(QStringLiteral("The setting \"%1\" in %2 is not a folder name: \"%3\"")
                                     .arg(QLatin1String(key), profileFile_, value));
    }
}

void Loader::readProfile()
{
    if (!QFileInfo(profileFile_).isFile())
        throw ESettingsError(QStringLiteral("Settings file not found: %1").arg(profileFile_));
    const IniFile ini(profileFile_);
    if (!ini.isReadable())
        throw ESettingsError(ini.errorString());
    for (const QString& key : profileMainKeys())
        set(key, ini.readString(kMain, key, QString()));
    debug(QStringLiteral("Начало процесса чтения настроек"));
    readSectionLines(ini, QStringLiteral("ports"));
    readSectionLines(ini, QStringLiteral("ftp"));
    for (const QString& key : profileSendmailKeys())
        set(key, ini.readString(QStringLiteral("sendmail"), key, QString()));
}

// Sections whose keys are not fixed: every line is taken as it stands in the file, so a value typed
// with blanks and quotes around it (httpport = "8080") still gives the key and its bare value.
void Loader::readSectionLines(const IniFile& ini, const QString& section)
{
    for (const QString& raw : ini.readSection(section)) {
        const QString line = trimCtl(raw);
        if (line.size() <= 1)
            continue;
        const QStringList parts = Split(QStringLiteral("="), line);
        if (parts.isEmpty())
            continue;
        QString value;
        if (parts.size() == 2)
            value = trimCtl(QString(parts[1]).remove(QLatin1Char('"')));
        set(trimCtl(parts[0]), value);
    }
}

void Loader::readInit()
{
    if (!QFileInfo(initFile_).isFile())
        throw ESettingsError(QStringLiteral("Settings file not found: %1").arg(initFile_));
    const IniFile ini(initFile_);
    if (!ini.isReadable())
        throw ESettingsError(ini.errorString());
    for (const QString& key : initMainKeys())
        set(key, ini.readString(kMain, key, QString()));

    // An empty port or language names nothing: it counts as a missing one.
    const auto orDefault = [this](const char* key, const QString& fallback) {
        const QString v = get(QString::fromLatin1(key));
        return v.isEmpty() ? fallback : v;
    };
    // Missing credentials are the installation's word; empty ones (the settings window writes them when
    // the fields are cleared) mean no password, and the page then answers this computer only.
    const QString word = defaultWebCredential(in_.InstallKey);
    const auto credential = [&](const char* key) {
        const QString name = QString::fromLatin1(key);
        return ini.hasKey(kMain, name) ? get(name) : word;
    };
    r_.WebPanelPort = orDefault("port", QStringLiteral("1515"));
    r_.WebPanelLogin = credential("login");
    r_.WebPanelPassword = credential("pass");
    bool ok = false;
    const int web = get(QStringLiteral("web")).toInt(&ok, 10);
    r_.WebPanelEnabled = ok && web != 0;
    const int ttl = get(QStringLiteral("ttl")).toInt(&ok, 10);
    r_.DnsTtl = QString::number(ok ? ttl : 60);
    r_.LangName = orDefault("lang", QStringLiteral("Russian"));
}

void Loader::derivePaths()
{
    const QString webdir = get(QStringLiteral("webdir"));
    const bool absolute = isAbsolutePath(webdir);
    set(QStringLiteral("realwebdir"), webdir);
    r_.RealSiteDir = absolute ? webdir : in_.RootDir + QLatin1Char('/') + webdir;

    const QString vdisk = get(QStringLiteral("vdisk")).toLower();
    set(QStringLiteral("vdisk"), vdisk);
    const QString crdisk = QStringLiteral("crdisk");
    settingInt(get(crdisk), crdisk, profileFile_); // a value that is no number stops the run here
    const bool virtualDrive = virtualDriveInUse(r_.Settings, in_.VirtualDiskNeeded);

    // The servers see the tree either through the drive link or at its real place.
    QString progdir, sprogdir, dprogdir, dsprogdir;
    if (virtualDrive) {
        progdir = sprogdir = dprogdir = dsprogdir = virtualDrivePath(vdisk);
    } else {
        progdir = in_.RootDir;
        sprogdir = QString(in_.RootDir).replace(QLatin1Char('\\'), QLatin1Char('/'));
        dprogdir = QString(in_.RootDir).replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
        dsprogdir = QString(sprogdir).replace(QStringLiteral("/"), QStringLiteral("//"));
    }
    set(QStringLiteral("progdir"), progdir);
    set(QStringLiteral("sprogdir"), sprogdir);
    set(QStringLiteral("dprogdir"), dprogdir);
    set(QStringLiteral("dsprogdir"), dsprogdir);
    set(QStringLiteral("sitedir"), absolute ? webdir : progdir + QLatin1Char('/') + webdir);
}

// A version that names no folder of the tree is switched off rather than started from nowhere.
void Loader::checkModules()
{
    static const std::pair<const char*, const char*> kModules[] = {
        {"mysql_driver", "database"}, {"pg_driver", "database"},       {"mongo_driver", "database"},
        {"dnsdriver", "dns"},         {"memcachedriver", "memcached"}, {"redisdriver", "redis"},
    };
    for (const auto& [key, kind] : kModules) {
        const QString k = QString::fromLatin1(key);
        const QString dir =
            in_.RootDir + QStringLiteral("/modules/") + QString::fromLatin1(kind) + QLatin1Char('/') + get(k);
        if (!QFileInfo(dir).isDir())
            set(k, QStringLiteral("none"));
    }
}

void Loader::listLanguages()
{
    QDir dir(in_.RootDir + QStringLiteral("/modules/system/langs"));
    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
    for (QString name : files)
        r_.LanguageNames << name.remove(QStringLiteral(".xml"), Qt::CaseInsensitive);
}

void Loader::readLanguage()
{
    const QString path = in_.RootDir + QStringLiteral("/modules/system/langs/") + r_.LangName + QStringLiteral(".xml");
    readLanguageFile(path, [this](const QString& key, const QString& text) { set(key, text); });
}

} // namespace

void readLanguageFile(const QString& path, const std::function<void(const QString&, const QString&)>& put)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ESettingsError(QStringLiteral("Cannot read the language file %1: %2").arg(path, file.errorString()));
    QXmlStreamReader xml(&file);
    if (xml.readNextStartElement()) {
        while (xml.readNextStartElement()) {
            const QString key = xml.name().toString();
            QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            put(key, text.replace(QLatin1Char('%'), QString::fromLatin1(kLineEnd)));
        }
    }
    if (xml.hasError())
        throw ESettingsError(QStringLiteral("The language file %1 is not valid XML (line %2): %3")
                                 .arg(path)
                                 .arg(xml.lineNumber())
                                 .arg(xml.errorString()));
}

int settingInt(const QString& value, const QString& key, const QString& file)
{
    bool ok = false;
    const int n = value.toInt(&ok, 10);
    if (!ok)
        throw ESettingsError(
            QStringLiteral("The setting \"%1\" in %2 is not a whole number: \"%3\"").arg(key, file, value));
    return n;
}

bool settingBool(const QString& value, const QString& key, const QString& file)
{
    bool ok = false;
    const bool on = parseFlag(value, &ok);
    if (!ok)
        throw ESettingsError(QStringLiteral("The setting \"%1\" in %2 is neither a number nor true or false: \"%3\"")
                                 .arg(key, file, value));
    return on;
}

const QStringList& profileMainKeys()
{
    static const QStringList keys = keyList(
        {"autowait",     "start",     "allow",          "emformat",       "maxmemcache",  "cgiprocess",  "pginitencode",
         "pginitlocale", "ip",        "mysql_driver",   "pg_driver",      "mongo_driver", "redisdriver", "debugmail",
         "http_log",     "mysql_log", "postgresql_log", "mongodb_log",    "dns_log",      "redis_log",   "memcache_log",
         "mysqlcharset", "phpdriver", "httpdriver",     "memcachedriver", "dnsdriver",    "httpcharset", "logreadsize",
         "showversion",  "astart",    "crdisk",         "crpath",         "crdomain",     "showfvr",     "showprogs",
         "hdomains",     "balloon",   "favorite",       "showswitch",     "debugmode",    "stext",       "sbrowser",
         "email",        "vdisk",     "selfhosts",      "webdir",         "browser",      "textred",     "filebrowser",
         "sfilebrowser", "folders",   "fzone",          "maxrequests"});
    return keys;
}

const QStringList& profileSendmailKeys()
{
    static const QStringList keys = keyList({"smtp_server", "smtp_port", "auth_username", "auth_password", "smtp_ssl",
                                             "pop3_server", "pop3_username", "pop3_password", "force_sender"});
    return keys;
}

const QStringList& initMainKeys()
{
    static const QStringList keys = keyList({"profile", "version", "port", "login", "pass", "web", "autostart", "admin",
                                             "clearlogs", "checkupdate", "skin", "wait", "lang", "ttl", "speed"});
    return keys;
}

LoaderResult LoadSettings(const LoaderInput& in)
{
    return Loader(in).run();
}

} // namespace core
