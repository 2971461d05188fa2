#pragma once

#include "AssocArray.h"

#include <QString>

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

// The group of a host: its last two labels, or the whole host when it has fewer than three.
QString SiteGroupKey(const QString& host);

} // namespace core
