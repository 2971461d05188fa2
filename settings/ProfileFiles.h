#pragma once

// What the settings window's save, reset and profile buttons do to the settings files, apart from the
// window: name and value rules, copying and deleting a profile's files, the installation's defaults.
// Every file is replaced whole; a function that fails leaves the file it could not write as it was.

#include <QString>
#include <QStringList>

#include <optional>

namespace settings
{

// A profile of that name exists. The name is compared without regard to letter case, as the panel's
// profile list does, so "home" and "Home" cannot stand side by side.
bool profileExists(const QString& rootDir, const QString& name);

// A new profile's name holds only ASCII letters, the Cyrillic letters "А" to "я" and "ё", digits, blanks,
// "_", "-", "(", ")", "{", "}", "[", "]" and "+". No point, no slash: the name is a file name; no tab,
// line break or other control character: init.ini stores it on one line.
bool profileNameAllowed(const QString& name);

// The longest profile name in bytes (UTF-8): every file of the profile, and the temporary a save writes
// beside it, must fit one file name. profileNameFits checks a name against it.
qsizetype profileNameMaxBytes();
bool profileNameFits(const QString& name);

// The web root field holds only ASCII letters, digits, blanks, ".", "_", "-", ":", "+", "~", "%", "&"
// and "/".
bool webRootAllowed(const QString& text);
// The web root as saved: one closing "/" taken off a text longer than one character.
QString webRootAsSaved(const QString& text);

// The listen address as saved from the address box: the all-addresses entry and "0.0.0.0" become "*",
// commas become points, blanks go; anything without exactly three points becomes "127.0.0.1".
QString listenAddressAsSaved(const QString& text, const QString& allAddressesText);

// A number field's trimmed text as an integer; nullopt when it is none (the save refuses it before
// anything is stopped or written).
std::optional<int> integerField(const QString& text);

// Copies the profile `from` to `to`: its settings file, and each of its list files that exists and holds
// at least one line, each in the encoding and with the byte-order mark of its source, every line ending
// with CR LF. The settings file must exist. Nothing is written when any source cannot be read; a write
// that fails removes what this copy wrote already. made receives the files that the copy created.
bool copyProfile(const QString& rootDir, const QString& from, const QString& to, QString* error = nullptr,
                 QStringList* made = nullptr);

// Deletes a profile's settings file and list files, in this order: ".ini", aliases, FTP users, links,
// domains, scheduler, autostart. A file that is missing or cannot be deleted is passed over.
void deleteProfileFiles(const QString& rootDir, const QString& name);

// Rebuilds the profile "Default" from the installation's default profile: its settings file from the
// default's lines (same encoding and mark), its FTP users file with the one default account (ftpWord as
// login and password, read and write, the web root), and without its aliases, scheduler, domains and
// autostart files; its links stay. Nothing is written when the default profile cannot be read.
bool resetDefaultProfile(const QString& rootDir, const QString& ftpWord, QString* error = nullptr);

// Writes the panel-wide defaults into init.ini as one step: every key the reset sets, the web page's
// login and password being the installation's credential word.
bool writePanelDefaults(const QString& rootDir, const QString& credential, QString* error = nullptr);

// Makes `name` the current profile in init.ini (quoted, so blanks at its ends survive).
bool writeCurrentProfile(const QString& rootDir, const QString& name, QString* error = nullptr);

// Creates the web root a save has just written when it is missing: a relative value is a folder of the
// program folder and only that last folder is made; an absolute one is made with its parents.
// A failure is ignored, as the next start reports a missing web root.
void ensureWebRoot(const QString& rootDir, const QString& webdir);

} // namespace settings
