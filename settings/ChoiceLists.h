#pragma once

#include "core/AssocArray.h"

#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;

// The entries of the settings window's choice lists and which entry each selects. Pure where it can
// be: the window's loader puts the results into its controls.
namespace settings
{

// One server kind's version list: the folder under the program folder, the name marker its entries
// must hold (empty: every sub-folder), and whether it offers "none".
struct VersionList {
    const char* box;       // the combo box's name
    const char* key;       // its setting
    const char* folder;    // below the program folder
    QStringList markers;   // one of them, upper-cased, in the upper-cased name; empty: all
    bool withNone;         // the list starts with the "none" entry and may be off
    const char* logSwitch; // the check box the "none" entry disables; nullptr: none
};
// In the loader's fill order: DNS, memcached, Redis, web server, PHP, MySQL/MariaDB, PostgreSQL, MongoDB.
const QList<VersionList>& versionLists();

// The names of the folder's sub-folders (one level, sorted by name ignoring case) that hold one of the
// markers (letters a-z folded). Missing folder: empty.
QStringList versionFolders(const QString& folder, const QStringList& markers);

// Fills a version list. With "none": the entry noneText first, then the folders; selects the folder
// equal to value, else the "none" entry; returns whether a folder was selected (the log switch is
// usable). Without "none": the folders; selects the one equal to value, else the last, else nothing.
bool fillVersionList(QComboBox* box, const QStringList& folders, const QString& value, bool withNone,
                     const QString& noneText);

// The web server's 33 charsets (after the "not set" entry) and the database's 195 collations.
QStringList httpCharsets();
QStringList collations();
// Selection rules: "notset" selects entry 0; else the exact entry; else the last one.
int charsetIndex(const QString& value);
int collationIndex(const QString& value);

// The three presets of the site folder names.
QStringList folderPresets();

// The virtual drive's letters: A-Z, without the letters whose place is taken (exists(letter) true),
// except the letter of vdisk; and the entry to select (vdisk's letter, else the last).
struct DriveLetters {
    QStringList letters;
    int selected = -1;
};
DriveLetters driveLetters(const QString& vdisk, const std::function<bool(const QString& letter)>& taken);
// Whether something other than nothing lies at the drive's place (a dangling link counts too), for
// either letter case.
bool driveLetterTaken(const QString& letter);

// The address list: 127.0.0.1, every address with a description, the all-addresses entry; which
// entry the address shows (allText for "*"), -1 for none. addresses is LocalAddresses as rebuilt.
struct AddressList {
    QStringList entries;
    int selected = -1;
};
AddressList addressList(const core::TAssocArray& addresses, const QString& realIp, const QString& allText);

// The visual styles offered: the plain system look "Windows" and the styles carried by the panel,
// sorted; and the one in use (the application's "skinInUse" property, "Windows" when none is set).
QStringList styleNames();
QString styleInUse();

// Hint lines of the version and address lists for their entries.
QStringList webServerHints(const QStringList& entries, const core::TAssocArray& texts, bool vistaOrLater);
QStringList phpHints(const QStringList& entries, const core::TAssocArray& texts, bool vistaOrLater);
QStringList mongoHints(const QStringList& entries, const core::TAssocArray& texts, bool vistaOrLater);
QStringList redisHints(const QStringList& entries, const core::TAssocArray& texts, bool win64);
QStringList addressHints(const QStringList& entries, const core::TAssocArray& addresses);

// Whether name holds marker, both upper-cased with only the letters a-z folded.
bool holdsMarker(const QString& name, const QString& marker);

} // namespace settings
