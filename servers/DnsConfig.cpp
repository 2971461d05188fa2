#include "DnsConfig.h"

#include "DatabaseConfig.h"
#include "GeneratedFiles.h"

#include "app/general.h"
#include "core/Globals.h"
#include "core/Helpers.h"
#include "core/HostNames.h"
#include "core/Log.h"
#include "core/Setting.h"
#include "core/TemplateEngine.h"
#include "core/Text.h"
#include "core/TextFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace
{

const QString kLocalDomain = QStringLiteral(".localdomain");

bool isLocalhost(const QString& name)
{
    // Name servers compare names without regard to case, so "LocalHost" would take over localhost too.
    return name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}

// An alias that may get a zone: letters, digits, "." and "-" only, and not digits and dots alone
// (a wildcard, an address or a name with "_" gets none).
bool isZoneAlias(const QString& alias)
{
    bool other = false;
    for (const QChar c : alias) {
        const char16_t u = c.unicode();
        const bool digitOrDot = (u >= '0' && u <= '9') || u == '.';
        const bool letterOrDash = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '-';
        if (!digitOrDot && !letterOrDash)
            return false;
        if (!digitOrDot)
            other = true;
    }
    return other;
}

class ZonePlanner
{
public:
    ZonePlanner(const SiteTablesView& sites, const QString& dnsdriver)
        : sites_(sites), ownName_(dnsdriver + QStringLiteral("_zone.conf"))
    {
    }

    // The site's own zone template, or an empty string when its folder holds none.
    QString ownTemplate(const QString& host) const
    {
        if (!sites_.dm3.IsSet(host))
            return {};
        const QString path = sites_.dm3.GetVar(host) + QLatin1Char('/') + ownName_;
        return QFileInfo(path).isFile() ? path : QString();
    }

    void add(DnsZone zone)
    {
        if (!core::IsValidHostName(zone.name))
            return logNameSkipped(core::langFormat("sv2003", "zone"), zone.name,
                                  core::langFormat("sv2007", "not a host name"));
        const QString key = zone.name.toLower();
        if (seen_.contains(key))
            return logNameSkipped(core::langFormat("sv2003", "zone"), zone.name,
                                  core::langFormat("sv2009", "a zone of this name is already written"));
        seen_.insert(key);
        QStringList hosts;
        for (const QString& host : std::as_const(zone.hosts)) {
            if (core::IsValidHostName(host))
                hosts << host;
            else
                logNameSkipped(core::langFormat("sv2004", "address record"), host,
                               core::langFormat("sv2007", "not a host name"));
        }
        zone.hosts = hosts;
        zones_.append(zone);
    }

    QList<DnsZone> take() { return std::move(zones_); }

private:
    const SiteTablesView& sites_;
    QString ownName_;
    QSet<QString> seen_;
    QList<DnsZone> zones_;
};

QString readSetting(const char* key)
{
    return core::settingLine(core::globals().Settings, QLatin1String(key));
}

// A wildcard record needs room for "*." before the zone's name; below a longer name no name fits at
// all, and the name server would refuse the whole zone for that one line.
bool roomBelow(const QString& zone)
{
    return zone.size() + 2 <= core::kMaxHostNameLength;
}

bool exists(const QString& path)
{
    return QFileInfo::exists(path);
}

// Leaves in the zone folder only regular files of this start's zones, so zones of sites that are gone
// disappear; a file that stays is rewritten below. A new folder is given a few seconds to show, as a
// virus scanner or an indexer may hold it for a moment.
void prepareZoneFolder(const QString& dir, const QSet<QString>& files)
{
    const QFileInfo folder(dir);
    if (folder.exists() && (!folder.isDir() || folder.isSymLink()))
        throw EConfigWriteError(QStringLiteral("%1 is not a folder").arg(dir));
    if (!folder.exists()) {
        QDir().mkdir(dir);
        for (int i = 0; i < 17 && !exists(dir); ++i)
            core::SleepM(250);
        return;
    }
    const QFileInfoList entries =
        QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        if (entry.isFile() && !entry.isSymLink() && files.contains(entry.fileName()))
            continue;
        // What cannot be removed is logged and stays; a new zone file of its name then fails to write.
        if (entry.isDir() && !entry.isSymLink())
            core::DelDir(entry.filePath());
        else if (!QFile::remove(entry.filePath()))
            core::logLine(core::langText(QStringLiteral("sv223")) + QLatin1Char(' ') + entry.filePath());
    }
}

// A zone file, written over the file of the same name in place. Zone files are not replaced through a
// temporary file with a flush each, which costs about a millisecond per file: named reads them only
// through dns.conf, which was removed before and is written whole after the last of them, and every
// start writes them again before named runs, so a file cut short by a crash is never read.
void writeZoneFile(const QString& path, const QStringList& lines)
{
    QString text;
    for (const QString& line : lines) {
        if (line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n')))
            throw EConfigWriteError(QStringLiteral("a line for %1 holds a line break").arg(path));
        text += line;
        text += QLatin1String(core::kLineEnd);
    }
    const QByteArray bytes = text.toUtf8();
    QFile f(path);
    // Opened without truncation and cut to length afterwards, so the file keeps its disk blocks.
    if (!f.open(QIODevice::ReadWrite) || f.write(bytes) != bytes.size() || !f.resize(bytes.size()))
        throw EConfigWriteError(QStringLiteral("cannot write %1: %2").arg(path, f.errorString()));
    f.close();
}

void writeDnsConfig(const SiteTablesView& sites, const QString& ttl)
{
    const QString root = core::globals().RootDir;
    const QString driver = readSetting("dnsdriver");
    if (driver == QLatin1String("none") || !driver.contains(QLatin1String("bind"), Qt::CaseInsensitive))
        return;
    const QString config = root + QStringLiteral("/userdata/config/");
    const QString serverTemplate = config + driver + QStringLiteral("_server.conf");
    const QString commonTemplate = config + driver + QStringLiteral("_zone.conf");
    if (!exists(serverTemplate) || !exists(commonTemplate))
        return;

    // Every setting is read before anything is deleted, so a bad one leaves the last files in place.
    const QString ip = readSetting("ip");
    const bool logFlag = core::settingFlag(core::globals().Settings, QStringLiteral("dns_log"));
    const QString sprogdir = readSetting("sprogdir");
    const QString serverAddress = ip == QLatin1String("*") ? QStringLiteral("any") : ip;
    const QString zoneAddress = ip == QLatin1String("*") ? QStringLiteral("127.0.0.1") : ip;
    QHash<QString, QStringList> templates;
    templates.insert(commonTemplate, readTemplateLines(commonTemplate));

    const QString dataDir = root + QStringLiteral("/userdata/") + driver;
    const QString dnsConf = dataDir + QStringLiteral("/dns.conf");
    const QString zoneDir = dataDir + QStringLiteral("/zones");
    deleteStaleFile(dnsConf);
    core::logLine(core::langText(QStringLiteral("sv95")) + QLatin1Char(' ') + driver);
    const QList<DnsZone> zones = dnsZones(sites, driver, commonTemplate);
    QSet<QString> zoneFiles;
    for (const DnsZone& zone : zones)
        zoneFiles.insert(zoneFileName(zone.name));
    // A tree that never ran the name server has no data folder yet.
    QDir().mkpath(dataDir);
    prepareZoneFolder(zoneDir, zoneFiles);
    if (!core::ApplyTemplate(serverTemplate, dnsConf, serverAddress, logFlag))
        throw EConfigWriteError(QStringLiteral("%1 was not written").arg(dnsConf));
    QStringList conf = readTemplateLines(dnsConf);
    // One serial for the whole start: reading the clock and the time zone per zone costs more than the zone.
    const QString serial = ZoneSerial(QDateTime::currentDateTime());

    for (const DnsZone& zone : zones) {
        auto tpl = templates.constFind(zone.templatePath);
        if (tpl == templates.constEnd())
            tpl = templates.insert(zone.templatePath, readTemplateLines(zone.templatePath));
        QStringList lines;
        lines.reserve(tpl->size() + zone.hosts.size());
        for (const QString& line : *tpl) {
            if (!roomBelow(zone.name) && core::trimCtl(line).startsWith(QLatin1Char('*')))
                continue;
            lines << zoneLine(line, zone.name, zoneAddress, ttl, serial);
        }
        for (const QString& host : zone.hosts)
            lines << addressRecord(host, ttl, zoneAddress);
        const QString fileName = zoneFileName(zone.name);
        if (zone.dropOldFile)
            QFile::remove(dataDir + QLatin1Char('/') + fileName);
        writeZoneFile(zoneDir + QLatin1Char('/') + fileName, lines);
        conf << zoneStatement(zone.name, sprogdir, driver);
    }
    writeConfigLines(dnsConf, conf, false);
}

} // namespace

QString ZoneSerial(const QDateTime& at)
{
    const QDate d = at.date();
    const QTime t = at.time();
    return QString::asprintf("%02d%02d%02d%02d%02d", d.year() % 100, d.month(), d.day(), t.hour(), t.minute());
}

QString zoneLine(const QString& templateLine, const QString& zone, const QString& address, const QString& ttl,
                 const QString& serial)
{
    QString line = core::trimCtl(templateLine);
    if (!line.contains(QLatin1Char('%')))
        return line;
    line.replace(QLatin1String("%ip%"), address, Qt::CaseInsensitive);
    line.replace(QLatin1String("%ttl%"), ttl, Qt::CaseInsensitive);
    if (line.contains(QLatin1String("%serial%"), Qt::CaseInsensitive))
        line.replace(QLatin1String("%serial%"), serial.isEmpty() ? ZoneSerial(QDateTime::currentDateTime()) : serial,
                     Qt::CaseInsensitive);
    line.replace(QLatin1String("%domain%"), zone, Qt::CaseInsensitive);
    return line;
}

QString addressRecord(const QString& host, const QString& ttl, const QString& address)
{
    return host + QStringLiteral(". ") + ttl + QStringLiteral(" IN A ") + address;
}

QString zoneFileName(const QString& zone)
{
    static const QString suffix = QStringLiteral("_zone.conf");
    // File names end at 255 bytes; a zone name ends at 253 characters.
    constexpr qsizetype maxFileName = 255;
    if (zone.size() + suffix.size() <= maxFileName)
        return zone + suffix;
    // The "_" before the hash keeps the shortened name apart from every plain one: zone names hold none.
    const QString hash =
        QString::fromLatin1(QCryptographicHash::hash(zone.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    return zone.left(maxFileName - suffix.size() - 1 - hash.size()) + QLatin1Char('_') + hash + suffix;
}

QString zoneStatement(const QString& zone, const QString& sprogdir, const QString& dnsdriver)
{
    return QStringLiteral("zone \"") + zone + QStringLiteral("\" IN { type master; file \"") + sprogdir +
           QStringLiteral("/userdata/") + dnsdriver + QStringLiteral("/zones/") + zoneFileName(zone) +
           QStringLiteral("\"; allow-update { none; }; };");
}

QList<DnsZone> dnsZones(const SiteTablesView& sites, const QString& dnsdriver, const QString& commonTemplate)
{
    ZonePlanner plan(sites, dnsdriver);
    const QString dot = QStringLiteral(".");

    // A one-label site also answers as name.localdomain, unless its own template takes the zone over.
    for (const QString& name : sites.DomainList) {
        if (!name.contains(dot) && !isLocalhost(name) && plan.ownTemplate(name).isEmpty())
            plan.add({name + kLocalDomain, commonTemplate, {}, true});
    }
    const QStringList& aliases = sites.alias1.keys();
    for (const QString& alias : aliases) {
        if (isZoneAlias(alias) && !sites.dm3.IsSet(alias) && !alias.contains(dot) && !isLocalhost(alias))
            plan.add({alias + kLocalDomain, commonTemplate, {}, false});
    }
    for (int i = 0; i < sites.dm1.Length(); ++i) {
        const QString key = sites.dm1.GetKey(i);
        const QStringList hosts = core::Split(QStringLiteral(";"), sites.dm1.GetVar(key));
        if (hosts.size() == 1) {
            const QString& host = hosts.first();
            if (isLocalhost(host))
                continue;
            const QString own = plan.ownTemplate(host);
            plan.add({host, own.isEmpty() ? commonTemplate : own, {}, false});
        } else if (hosts.size() > 1 && !isLocalhost(key)) {
            // The group key's folder counts only when the key is a site itself.
            const QString own = sites.dm3.IsSet(key) ? plan.ownTemplate(key) : QString();
            QStringList records;
            for (const QString& host : hosts) {
                if (host != key)
                    records << host;
            }
            plan.add({key, own.isEmpty() ? commonTemplate : own, records, false});
        }
    }
    for (const QString& alias : aliases) {
        if (isZoneAlias(alias) && !sites.dm3.IsSet(alias) && !isLocalhost(alias))
            plan.add({alias, commonTemplate, {}, false});
    }
    return plan.take();
}

bool WriteDnsConfig(const SiteTablesView& sites, const QString& dnsTtl)
{
    return runConfigStage("WriteDnsConfig", [&] { writeDnsConfig(sites, dnsTtl); });
}

bool WriteDnsConfig(TForm4& f)
{
    return WriteDnsConfig(siteTables(f), f.DnsTtl);
}
