#pragma once

// The start's web server step: the main configuration file of Nginx, of Apache, or of both when
// Apache runs behind Nginx, each made of a server part and one virtual host per site, from the
// templates under userdata/config (a site folder may hold its own virtual-host template).

#include "SiteConfig.h"

#include <QList>
#include <QString>
#include <QStringList>

class TForm4;

enum class WebServerSetup { None, NginxAlone, ApacheAlone, ApacheBehindNginx };

// The set-up named by the web server's module folder: which of "Nginx" and "Apache" it holds, in any
// letter case.
WebServerSetup webServerSetup(const QString& httpdriver);

// One file of a set-up, in writing order.
struct WebServerFile {
    QString target;
    QStringList deleteFirst; // removed before anything is written
    QString serverTemplate;
    QString vhostTemplate; // the common one
    QString vhostName;     // the name a site's own virtual-host template has in its folder
    QString ip;            // for "%ip%": empty means the setting as it stands
    bool nginx = false;    // Nginx syntax: "charset", "%logstring%", bare aliases, closing "}"
    bool streams = false;  // "%streams%" gets the FastCGI upstream block

    bool operator==(const WebServerFile&) const = default;
};

// The files of a set-up under rootDir, for the module folder httpdriver and the setting ip.
QList<WebServerFile> webServerFiles(WebServerSetup setup, const QString& rootDir, const QString& httpdriver,
                                    const QString& ip);

// The value of "%streams%": the upstream of the PHP FastCGI workers at address, ports phpport onwards.
QString fastCgiStreams(const QString& address, int cgiprocess, int phpport);

// The value of "%logstring%": Nginx's access log of the queries, or "access_log off;".
QString accessLogDirective(bool httpLog, const QString& sprogdir, const QString& httpdriver);

// True when the site has no virtual host of its own: its parent domain has a wildcard alias (exactly
// "*." followed by the name without its first label), or the site is itself an alias of another.
bool servedByAnotherSite(const QString& host, const core::TAssocArray& alias1);

// The value of "%aliases%" for a site: each alias of alias2 followed by a blank, in double quotes for
// Apache. An alias that breaks the alias-name rule is left out and logged.
QString siteAliasText(const QString& host, const core::TAssocArray& alias2, bool quoted);

// The step: logs the module folder, then writes the set-up's files into the module folder's conf
// folder (made when missing). False (the cause logged) when a setting is missing or malformed, or a
// template or an output file cannot be used. A template that cannot be read leaves the old files; a
// file that cannot be written is missing afterwards, as the old one is removed first.
bool WriteWebServerConfig(const SiteTablesView& sites);
// The same on the panel's site tables.
bool WriteWebServerConfig(TForm4& f);
