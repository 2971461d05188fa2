#pragma once

// Which folder the domain editor may delete with a domain: only one inside the sites folder, named
// without "..", reached without a link out of the sites folder, and used by no other site: neither
// holding another site's folder nor lying inside one, whether that site is listed or served by the
// folder scan under its folder's name.

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace settings
{

struct SiteFolderCheck {
    enum Outcome {
        Delete,  // path is a folder (or a link to one, which alone goes) that may be deleted
        Missing, // there is no folder there: nothing to delete
        Outside, // the sites folder itself, "..", or a link leading out of it
        Shared,  // another site's folder is this one, lies inside it, or holds it
    };
    Outcome outcome = Missing;
    QString path; // the folder as it would be deleted (Delete, Shared), else as named
    QString site; // Shared: the site that uses it
};

// folderCell is the domain's folder as the list holds it, relative to siteDir ("/" or "\" between its
// parts). otherSites are the other listed sites, scanned the sites the folder scan serves (see
// scannedSites), each as host and full folder path. Only a scanned site of the domain's own host is no
// other site: a folder the scan serves under another name is that site's, whatever name the list gives
// it, and stays.
SiteFolderCheck checkSiteFolder(const QString& siteDir, const QString& folderCell,
                                const QList<std::pair<QString, QString>>& otherSites,
                                const QList<std::pair<QString, QString>>& scanned = {},
                                const QString& host = QString());

// The sites the folder scan serves (the setting "crdomain" 0 or 2) by a folder's name alone: each folder
// directly in siteDir named as a host, except a listed site's host whose folder is there, as host and
// the full path of the folder it serves: the first of the preferred sub-folders (the setting "folders")
// it holds, else itself. listed: every listed site as host and full folder path.
QList<std::pair<QString, QString>> scannedSites(const QString& siteDir, const QStringList& preferred,
                                                const QList<std::pair<QString, QString>>& listed);

} // namespace settings
