#pragma once

#include "AssocArray.h"
#include "FileStamp.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace core
{

// What the site tables are built from: the four settings they read and the panel's folders.
struct SiteListInput {
    QString RootDir;
    QString ProfileName;
    QString RealSiteDir; // the sites folder as the panel sees it
    QString webdir;      // setting: absolute ("/...") or relative to RootDir
    QString crdomain;    // setting: 0 folder scan, 1 list only, 2 list and scan
    QString folders;     // setting: preferred site sub-folders, separated by blanks
    QString ssitedir;    // setting: the sites folder as the servers see it
    bool DebugMode = false;

    bool operator==(const SiteListInput&) const = default;
};

// The five site tables (see the members of the main window of the same names).
struct SiteTables {
    TAssocArray dm1;    // group key -> its hosts joined by ";"
    TAssocArray dm2;    // host -> site folder as the servers see it
    TAssocArray dm3;    // host -> site folder as the panel sees it
    TAssocArray alias1; // alias -> host
    TAssocArray alias2; // host -> its aliases, each followed by a blank
};

// Decides which sites exist and where their folders are, from the profile's domain and alias lists
// and/or the folders under the sites folder. Creates a missing sites folder. Names from the lists that
// are no valid host names (aliases: also "*." + host name) are skipped and logged. Raises
// ESettingsError for a crdomain that is not a whole number, and a file error for an unreadable list.
SiteTables BuildSiteTables(const SiteListInput& in);

// Builds the site tables as BuildSiteTables does and hands back the last ones it built, without reading
// the lists or asking about the folders again, while nothing they were built from has changed: the same
// input, and the same stamps on both list files, the sites folder and every folder between it and a
// site's folder (a folder's stamp changes when an entry in it is made, removed or renamed). A build
// whose answers the stamps cannot vouch for is not kept: one that followed a symbolic link to a site
// folder, asked about a path outside the sites folder, read something written too shortly before to
// tell a second write apart, or ran in debug mode (which logs every build).
class SiteTablesMemo
{
public:
    SiteTables build(const SiteListInput& in);
    // Whether the last build handed back the kept tables.
    bool reused() const { return reused_; }

    struct Watched {
        QByteArray path;
        std::optional<FileStamp> stamp; // none: it could not be asked (absent)
    };

private:
    SiteListInput in_;
    QList<Watched> watched_;
    std::optional<SiteTables> tables_;
    bool reused_ = false;
};

// The group of a host: its last two labels, or the whole host when it has fewer than three.
QString SiteGroupKey(const QString& host);

// The preferred sub-folders of the setting "folders" (separated by blanks, "\" read as "/", no "/" at
// either end), in order: a folder the scan finds serves the first of them it holds, else itself.
QStringList preferredSiteFolders(const QString& folders);

} // namespace core
