#pragma once

// Which folder the domain editor may delete with a domain: only one inside the sites folder, named
// without "..", reached without a link out of the sites folder, and used by no other site: neither
// holding another site's folder nor lying inside one.

#include <QList>
#include <QString>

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
// parts). otherSites are the other sites as host and full folder path.
SiteFolderCheck checkSiteFolder(const QString& siteDir, const QString& folderCell,
                                const QList<std::pair<QString, QString>>& otherSites);

} // namespace settings
