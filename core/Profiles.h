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

} // namespace core
