#include "DnsConfig.h"

#include "DatabaseConfig.h"
#include "GeneratedFiles.h"

#include "app/general.h"
#include "core/FolderProbe.h"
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

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
        : sites_(sites), ownName_(dnsdriver + QStringLiteral("_zone.conf")), siteFolders_(core::globals().RealSiteDir)
    {
    }

    // The site's own zone template, or an empty string when its folder holds none.
    QString ownTemplate(const QString& host) const
    {
        if (!sites_.dm3.IsSet(host))
            return {};
        const QString path = sites_.dm3.GetVar(host) + QLatin1Char('/') + ownName_;
        return siteFolders_.isFile(path) ? path : QString();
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
    core::FolderProbe siteFolders_; // looks up the sites' own templates from the sites folder's handle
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
// virus scanner or an indexer may hold it for a moment. The folder is listed once, each entry's type
// taken from the listing (a link is a link, as the file information's isSymLink tells).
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
    DIR* listing = ::opendir(QFile::encodeName(dir).constData());
    if (!listing)
        return;
    QStringList stale;
    QStringList staleFolders;
    while (const dirent* entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(::dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_LNK;
        }
        const QString name = QFile::decodeName(entry->d_name);
        if (type == DT_REG && files.contains(name))
            continue;
        (type == DT_DIR ? staleFolders : stale) << dir + QLatin1Char('/') + name;
    }
    ::closedir(listing);
    for (const QString& path : std::as_const(staleFolders))
        core::DelDir(path);
    // What cannot be removed is logged and stays; a new zone file of its name then fails to write.
    for (const QString& path : std::as_const(stale)) {
        if (!QFile::remove(path))
            core::logLine(core::langText(QStringLiteral("sv223")) + QLatin1Char(' ') + path);
    }
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Whether the file of name in folder holds exactly bytes. It is opened for reading only, which the
// kernel answers without taking the folder's lock, as an opening that may create the file would.
bool zoneFileHolds(int folder, const QByteArray& name, const QByteArray& bytes)
{
    const int fd = ::openat(folder, name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    // One byte more than the new text is asked for, and the length is confirmed only when the bytes match.
    QByteArray old(bytes.size() + 1, Qt::Uninitialized);
    ssize_t n;
    do
        n = ::read(fd, old.data(), static_cast<size_t>(old.size()));
    while (n < 0 && errno == EINTR);
    struct stat st;
    const bool same = n == bytes.size() && std::memcmp(old.constData(), bytes.constData(), bytes.size()) == 0 &&
                      ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == bytes.size();
    ::close(fd);
    return same;
}

// A zone file, written over the file of the same name in place. Zone files are not replaced through a
// temporary file with a flush each, which costs about a millisecond per file: named reads them only
// through dns.conf, which was removed before and is written whole after the last of them, and every
// start writes them again before named runs, so a file cut short by a crash is never read. A file that
// already holds exactly these bytes is only read; another is overwritten from its start and cut to
// length, so it keeps its disk blocks.
void writeZoneFile(int folder, const QByteArray& name, const QString& path, const QByteArray& bytes)
{
    if (zoneFileHolds(folder, name, bytes))
        return;
    const int fd = ::openat(folder, name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0)
        throw EConfigWriteError(QStringLiteral("cannot write %1: %2").arg(path, errnoText()));
    if (!core::writeAll(fd, bytes) || ::ftruncate(fd, bytes.size()) != 0) {
        const QString cause = QStringLiteral("cannot write %1: %2").arg(path, errnoText());
        ::close(fd);
        throw EConfigWriteError(cause);
    }
    if (::close(fd) != 0)
        throw EConfigWriteError(QStringLiteral("cannot write %1: %2").arg(path, errnoText()));
}

// The names in a folder; none when it cannot be listed.
QSet<QString> folderNames(const QString& dir)
{
    QSet<QString> names;
    DIR* listing = ::opendir(QFile::encodeName(dir).constData());
    if (!listing)
        return names;
    while (const dirent* entry = ::readdir(listing))
        names.insert(QFile::decodeName(entry->d_name));
    ::closedir(listing);
    return names;
}

// A zone template made ready for one start: each line trimmed, with the address, TTL and serial in
// place, and cut at its "%domain%" placeholders, so a zone's lines are the pieces joined by its name.
// The pieces are kept in UTF-8: a zone's name is a host name, all ASCII, so the pieces and the name
// encode alike apart or together.
class ZoneTemplate
{
public:
    ZoneTemplate(const QStringList& lines, const QString& address, const QString& ttl, const QString& serial)
    {
        lines_.reserve(lines.size());
        for (const QString& line : lines) {
            Line l;
            l.wildcard = core::trimCtl(line).startsWith(QLatin1Char('*'));
            const QString fixed = zoneLineWithoutDomain(line, address, ttl, serial);
            const QStringList pieces = fixed.contains(QLatin1Char('%'))
                                           ? fixed.split(kDomain, Qt::KeepEmptyParts, Qt::CaseInsensitive)
                                           : QStringList{fixed};
            for (const QString& piece : pieces)
                l.pieces << piece.toUtf8();
            l.lineBreak = fixed.contains(QLatin1Char('\r')) || fixed.contains(QLatin1Char('\n'));
            lines_.append(std::move(l));
        }
    }

    // The zone's file: the template's lines, then an address record per host, each line ended. A zone
    // with no room for a name below its own leaves out the wildcard lines.
    QByteArray text(const DnsZone& zone, const QString& ttl, const QString& address, const QString& path) const
    {
        const bool room = roomBelow(zone.name);
        const QByteArray name = zone.name.toUtf8();
        QByteArray out;
        out.reserve(1024);
        for (const Line& l : lines_) {
            if (l.wildcard && !room)
                continue;
            if (l.lineBreak)
                throw EConfigWriteError(QStringLiteral("a line for %1 holds a line break").arg(path));
            for (qsizetype i = 0; i < l.pieces.size(); ++i) {
                if (i > 0)
                    out += name;
                out += l.pieces[i];
            }
            out += core::kLineEnd;
        }
        for (const QString& host : zone.hosts) {
            const QString record = addressRecord(host, ttl, address);
            if (record.contains(QLatin1Char('\r')) || record.contains(QLatin1Char('\n')))
                throw EConfigWriteError(QStringLiteral("a line for %1 holds a line break").arg(path));
            out += record.toUtf8();
            out += core::kLineEnd;
        }
        return out;
    }

private:
    struct Line {
        QList<QByteArray> pieces;
        bool wildcard = false;
        bool lineBreak = false;
    };
    static inline const QString kDomain = QStringLiteral("%domain%");
    QList<Line> lines_;
};

// The zone folder's handle, for opening its files by name alone; the whole path when it cannot be opened.
class ZoneFolder
{
public:
    explicit ZoneFolder(const QString& dir)
        : dir_(dir), fd_(::open(QFile::encodeName(dir).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC))
    {
    }
    ~ZoneFolder()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ZoneFolder(const ZoneFolder&) = delete;
    ZoneFolder& operator=(const ZoneFolder&) = delete;

    void write(const QString& fileName, const QByteArray& bytes) const
    {
        const QString path = dir_ + QLatin1Char('/') + fileName;
        writeZoneFile(fd_ >= 0 ? fd_ : AT_FDCWD, QFile::encodeName(fd_ >= 0 ? fileName : path), path, bytes);
    }

private:
    QString dir_;
    int fd_;
};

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
    QHash<QString, QStringList> templateLines;
    templateLines.insert(commonTemplate, readTemplateLines(commonTemplate));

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

    QHash<QString, ZoneTemplate> templates;
    const ZoneFolder folder(zoneDir);
    // Zone files an older layout kept directly in the data folder: listed once, so only those present
    // are removed.
    const QSet<QString> oldFiles = folderNames(dataDir);
    for (const DnsZone& zone : zones) {
        auto tpl = templates.constFind(zone.templatePath);
        if (tpl == templates.constEnd()) {
            auto lines = templateLines.constFind(zone.templatePath);
            if (lines == templateLines.constEnd())
                lines = templateLines.insert(zone.templatePath, readTemplateLines(zone.templatePath));
            tpl = templates.insert(zone.templatePath, ZoneTemplate(*lines, zoneAddress, ttl, serial));
        }
        const QString fileName = zoneFileName(zone.name);
        if (zone.dropOldFile && oldFiles.contains(fileName))
            ::unlink(QFile::encodeName(dataDir + QLatin1Char('/') + fileName).constData());
        folder.write(fileName, tpl->text(zone, ttl, zoneAddress, zoneDir + QLatin1Char('/') + fileName));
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

QString zoneLineWithoutDomain(const QString& templateLine, const QString& address, const QString& ttl,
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
    return line;
}

QString zoneLine(const QString& templateLine, const QString& zone, const QString& address, const QString& ttl,
                 const QString& serial)
{
    QString line = zoneLineWithoutDomain(templateLine, address, ttl, serial);
    if (line.contains(QLatin1Char('%')))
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
