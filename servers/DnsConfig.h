#pragma once

// The start's name server step: dns.conf from its template followed by one zone statement per zone
// file, and a zone file for every site group, every one-label site and every alias, so the sites'
// names resolve through the panel's own name server to the configured address.

#include "SiteConfig.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class TForm4;

// The zone serial of a moment: two-digit year, month, day, hour and minute ("2701030905").
QString ZoneSerial(const QDateTime& at);

// One zone line: the template line trimmed, then "%ip%", "%ttl%", "%serial%" (`serial`, or the clock read
// for this line when it is empty) and "%domain%" replaced in this order, names in any letter case.
QString zoneLine(const QString& templateLine, const QString& zone, const QString& address, const QString& ttl,
                 const QString& serial = QString());

// The same but for "%domain%", which is left as it stands: the part of a zone line that is the same
// for every zone of one start.
QString zoneLineWithoutDomain(const QString& templateLine, const QString& address, const QString& ttl,
                              const QString& serial = QString());

// "host. TTL IN A address".
QString addressRecord(const QString& host, const QString& ttl, const QString& address);

// The file name of a zone's file in the zone folder: the name and "_zone.conf", or for a name too long
// for that (more than 245 characters) its beginning, "_", a hash of the whole name and "_zone.conf".
QString zoneFileName(const QString& zone);

// The dns.conf line that loads the zone file of zone.
QString zoneStatement(const QString& zone, const QString& sprogdir, const QString& dnsdriver);

struct DnsZone {
    QString name;
    QString templatePath;
    QStringList hosts;        // hosts that get an address record after the template's lines
    bool dropOldFile = false; // a file of the zone's name directly in the server's data folder is removed

    bool operator==(const DnsZone&) const = default;
};

// The zones of a start in statement order: one-label sites as name + ".localdomain" (unless the site
// has its own zone template), one-label aliases likewise, the site groups, then the aliases themselves.
// A name that breaks the host-name rule (core/HostNames.h), and a zone whose name (letter case ignored)
// came earlier, are left out and logged: the name server would refuse the whole file.
QList<DnsZone> dnsZones(const SiteTablesView& sites, const QString& dnsdriver, const QString& commonTemplate);

// The step: when dnsdriver names a Bind version and both of its templates exist, rewrites dns.conf and
// the zone folder under userdata/<dnsdriver> (made when missing); otherwise changes nothing. False (the
// cause logged) when a setting is missing or malformed or a file cannot be read or written; every
// setting is read before anything is removed.
bool WriteDnsConfig(const SiteTablesView& sites, const QString& dnsTtl);
// The same on the panel's site tables and its time to live.
bool WriteDnsConfig(TForm4& f);
