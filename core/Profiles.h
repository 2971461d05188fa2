#pragma once

#include "SettingsSchema.h"

#include <QString>
#include <QStringList>

namespace core {

// Where the settings files lie under the program folder. Profile names are used unchanged in file
// names (blanks, brackets and Cyrillic letters included).
QString initIniPath(const QString& rootDir);
QString profilesDir(const QString& rootDir);
QString profileIniPath(const QString& rootDir, const QString& profile);
QString listFilePath(const QString& rootDir, const QString& profile, ListFile kind);
// The default profile the reset copies.
QString defaultProfilePath(const QString& rootDir);

// A profile's name from its settings file's name: every ".ini" removed, in any letter case.
QString profileNameOf(const QString& fileName);

// The profiles of the installation: the "*.ini" files (any letter case) directly in the profiles
// folder, named by profileNameOf, sorted by name ignoring case. Empty when the folder is missing.
QStringList listProfiles(const QString& rootDir);

// The files that hold a password or the installation key, those that exist: init.ini (the web page's
// password, the key), each profile's settings file (the mail passwords) and FTP users list.
QStringList secretFiles(const QString& rootDir);

// A secret file that others could read, and what became of it.
struct NarrowedFile {
    QString path;
    unsigned oldMode = 0; // permission bits, as found
    unsigned newMode = 0; // as left: without the group's and others' bits, or oldMode when it could not be changed
    QString error;        // why it could not be changed; empty when it was
};
// Takes the group's and the others' rights from every secret file of the tree that is an ordinary file
// with one name (a link, or a file with a second name, is left alone: it may be any file of the system);
// the files it touched or could not, in secretFiles' order.
QList<NarrowedFile> narrowSecretFiles(const QString& rootDir);

} // namespace core
