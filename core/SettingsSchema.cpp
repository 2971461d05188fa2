/*
 * Holds the settings files' layout as two compile-time tables, one row per key and one row per
 * list file, with the small functions that search them and turn a value into its written text.
 * Short constexpr builders fill the key rows, so each row states only what sets it apart from
 * others of its kind. Callers get spans, pointers or references into the tables themselves;
 * nothing is copied or changed at run time, so no call has to come before another. Row order is
 * part of the data, because the save follows it.
 */
#include "SettingsSchema.h"

#include "Text.h"

#include <array>

namespace core {

namespace {

using F = SettingForm;

// Builds an init.ini row. The reset text goes out exactly as given, so a quoted value carries its
// own quotes here: "\"Windows\"" for skin, but a bare 1515 for port.
constexpr SettingKey init(const char* key, F form, const char* absent, const char* reset, bool saved = true)
{
    // The fields are filled by position, here and in the builders below, so a member added to or
    // moved within SettingKey must be matched in each of them.
    return SettingKey{SettingsFile::InitIni, "main", key, form, absent, reset, saved};
}

// Builds a profile row that the save writes. It has neither an assumed value nor a reset text, so
// the reset leaves profile keys alone. An Index row passes its highest position, not its count: 2
// for crdisk allows 0, 1 and 2.
constexpr SettingKey prof(const char* section, const char* key, F form, int maxIndex = -1,
                          const char* plainWord = nullptr)
{
    return SettingKey{SettingsFile::ProfileIni, section, key, form, nullptr, nullptr, true, false, plainWord, maxIndex};
}

// Builds a row with saved off and defaultOnly on. The loader's flag check looks only at file and
// form, so a Bool row made here, such as redis_log, is still checked at load.
constexpr SettingKey fromDefault(const char* key, F form)
{
    return SettingKey{SettingsFile::ProfileIni, "main", key, form, nullptr, nullptr, false, true};
}

// For the servers that can be switched off: "none" is also what the loader's checkModules stores
// when the chosen version has no folder. httpdriver and phpdriver are not in that check and use
// prof directly.
constexpr SettingKey driver(const char* key)
{
    return prof("main", key, F::Quoted, -1, "none");
}

// Both texts stay null because the value depends on the installation and cannot stand in a
// constant table; the credential mark tells readers of the row to obtain it elsewhere.
constexpr SettingKey credential(const char* key)
{
    SettingKey k = init(key, F::Quoted, nullptr, nullptr);
    k.credential = true;
    return k;
}

// init.ini in the save's order (port .. speed); "profile" first because the reset writes it first,
// and the keys that neither the save nor the reset writes last.
constexpr auto kKeys = std::to_array<SettingKey>({
    init("profile", F::Quoted, "Default", "\"Default\"", false),
    init("port", F::Text, "1515", "1515"),
    credential("login"),
    credential("pass"),
    init("web", F::Bool, "0", "0"),
    init("autostart", F::Bool, nullptr, "0"),
    init("admin", F::Bool, "0", "0"),
    init("clearlogs", F::Bool, nullptr, "1"),
    init("checkupdate", F::Bool, nullptr, "1"),
    init("lang", F::Text, "Russian", nullptr),
    init("skin", F::Quoted, nullptr, "\"Windows\""),
    init("wait", F::Int, nullptr, "20"),
    init("speed", F::Bool, nullptr, nullptr),
    init("version", F::Int, "0", nullptr, false),
    init("key", F::Text, nullptr, nullptr, false),
    init("ttl", F::Int, "60", nullptr, false),

    prof("main", "debugmode", F::Bool),
    prof("main", "astart", F::Bool),
    prof("main", "logreadsize", F::Text),
    prof("main", "allow", F::Bool),
    prof("main", "emformat", F::Text),
    prof("main", "maxmemcache", F::Int),
    prof("main", "cgiprocess", F::Int),
    prof("main", "autowait", F::Int),
    prof("main", "start", F::Int),
    prof("main", "crdisk", F::Index, 2),
    prof("main", "vdisk", F::Text),
    prof("main", "crpath", F::Index, 3),
    prof("main", "maxrequests", F::Int),
    prof("main", "crdomain", F::Index, 2),
    prof("main", "ip", F::Text),
    prof("main", "webdir", F::Quoted, -1, "domains"),
    prof("main", "folders", F::Quoted),
    prof("main", "httpdriver", F::Quoted),
    prof("main", "phpdriver", F::Quoted),
    driver("mysql_driver"),
    driver("pg_driver"),
    driver("mongo_driver"),
    driver("memcachedriver"),
    driver("redisdriver"),
    driver("dnsdriver"),
    prof("main", "http_log", F::Bool),
    prof("main", "mysql_log", F::Bool),
    prof("main", "postgresql_log", F::Bool),
    prof("main", "mongodb_log", F::Bool),
    prof("main", "dns_log", F::Bool),
    prof("main", "memcache_log", F::Bool),
    prof("main", "debugmail", F::Bool),
    prof("main", "showfvr", F::Bool),
    prof("main", "showprogs", F::Bool),
    prof("main", "hdomains", F::Bool),
    prof("main", "showswitch", F::Bool),
    prof("main", "favorite", F::Bool),
    prof("main", "selfhosts", F::Bool),
    prof("main", "balloon", F::Bool),
    prof("main", "sbrowser", F::Bool),
    prof("main", "sfilebrowser", F::Bool),
    prof("main", "filebrowser", F::Quoted),
    prof("main", "browser", F::Quoted),
    prof("main", "stext", F::Bool),
    prof("main", "textred", F::Quoted),
    prof("main", "mysqlcharset", F::Text),
    prof("main", "httpcharset", F::Text),
    prof("main", "email", F::Index, 1),
    fromDefault("pginitencode", F::Text),
    fromDefault("pginitlocale", F::Text),
    fromDefault("showversion", F::Bool),
    fromDefault("redis_log", F::Bool),
    fromDefault("fzone", F::Text),

    prof("ports", "mysqlport", F::Text),
    prof("ports", "mongodbport", F::Text),
    prof("ports", "postgresqlport", F::Text),
    prof("ports", "httpport", F::Text),
    prof("ports", "httpsport", F::Text),
    prof("ports", "ftpport", F::Text),
    prof("ports", "phpport", F::Text),
    prof("ports", "redisport", F::Text),
    prof("ports", "memcacheport", F::Text),
    prof("ports", "httpbackport", F::Text),
    prof("ports", "sftpport", F::Text),

    prof("ftp", "ftp", F::Bool),
    prof("ftp", "ftpconnecttimeout", F::Text),
    prof("ftp", "ftpcommandtimeout", F::Text),

    prof("sendmail", "smtp_ssl", F::Index, 3),
    prof("sendmail", "smtp_server", F::Quoted),
    prof("sendmail", "smtp_port", F::Quoted),
    prof("sendmail", "auth_username", F::Quoted),
    prof("sendmail", "auth_password", F::Quoted),
    prof("sendmail", "pop3_server", F::Quoted),
    prof("sendmail", "pop3_username", F::Quoted),
    prof("sendmail", "pop3_password", F::Quoted),
    prof("sendmail", "force_sender", F::Quoted),
});

// The two numbers are the field count and the zero-based key field: an FTP user row has five
// fields and is dropped when its second is blank, while the other lists are keyed by their first.
constexpr auto kLists = std::to_array<ListFileSpec>({
    {ListFile::Aliases, "AliasesFile", "_aliases.txt", ListEncoding::SystemCodePage, 2, 0, true, false},
    {ListFile::Domains, "DomainsFile", "_domains.txt", ListEncoding::SystemCodePage, 2, 0, true, false},
    {ListFile::FtpUsers, "FtpUsersFile", "_ftpusers.txt", ListEncoding::SystemCodePage, 5, 1, true, true},
    {ListFile::Links, "LinksFile", "_links.txt", ListEncoding::Utf8Bom, 3, 0, true, false},
    {ListFile::Cron, "CronFile", "_cron.txt", ListEncoding::SystemCodePage, 2, 0, true, false},
    {ListFile::Autostart, "AutostartFile", "_autostart.txt", ListEncoding::AsRead, 1, 0, false, false},
});

} // namespace

// The span views a table with static storage, so it stays valid for the whole run.
std::span<const SettingKey> settingKeys()
{
    return kKeys;
}

// Searches row by row and returns a pointer into the static table, which the caller must not free.
// The section has to match too, not just the key.
const SettingKey* findSettingKey(SettingsFile file, const QString& section, const QString& key)
{
    for (const SettingKey& k : kKeys)
        if (k.file == file && section.compare(QLatin1String(k.section), Qt::CaseInsensitive) == 0 &&
            key.compare(QLatin1String(k.key), Qt::CaseInsensitive) == 0)
            return &k;
    return nullptr;
}

QString formatSetting(SettingForm form, const QString& value)
{
    switch (form) {
    case SettingForm::Quoted:
        return QLatin1Char('"') + value + QLatin1Char('"');
    // A number decides first and "true" is tried only when the text is no int: "2" and "-1" give
    // "1", while "", "yes" and a number too large for int give "0". Nothing is reported, unlike
    // settingBool, which throws on text it cannot parse.
    case SettingForm::Bool: {
        bool isInt = false;
        const int n = trimCtl(value).toInt(&isInt);
        const bool on = isInt ? n != 0 : trimCtl(value).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        return on ? QStringLiteral("1") : QStringLiteral("0");
    }
    // Int, Index and Text pass through unchecked, so a number's validity and an Index's range are
    // up to the caller.
    default:
        return value;
    }
}

std::span<const ListFileSpec> listFiles()
{
    return kLists;
}

// Returns a reference into the static table, so callers may keep it. A new ListFile value needs
// its own row in kLists, or the lookup falls through to the first row, Aliases.
const ListFileSpec& listFileSpec(ListFile kind)
{
    for (const ListFileSpec& s : kLists)
        if (s.kind == kind)
            return s;
    return kLists.front(); // unreachable: every kind has a row
}

} // namespace core
