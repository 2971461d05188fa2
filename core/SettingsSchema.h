#pragma once

#include <QString>

#include <span>

namespace core {

// The one description of the settings files: every key of init.ini and of a profile's settings file,
// and the profile's six list files. The loader, the settings window and the writers all read it.

enum class SettingsFile { InitIni, ProfileIni };

// How a value is written: Bool "1"/"0"; Int and Index decimal (Index = position in the setting's
// drop-down list); Text unchanged; Quoted between double quotes with nothing escaped, so that blanks at
// its ends survive the reader's trimming.
enum class SettingForm { Bool, Int, Index, Text, Quoted };

struct SettingKey {
    SettingsFile file;
    const char* section;
    const char* key;
    SettingForm form;
    // Value the panel assumes when the file lacks the key; nullptr: none (the loader stores "").
    const char* absent = nullptr;
    // Exact text the reset writes (already in its written form); nullptr: the reset leaves the key.
    const char* reset = nullptr;
    // The save writes the key. Rows of one file stand in the order the save writes them, so a key
    // that a file lacks is appended to its section in this order.
    bool saved = true;
    // Comes only from the default profile: neither shown nor written by the settings window.
    bool defaultOnly = false;
    // A plain word written without quotes in place of a quoted value ("none", "domains").
    const char* plainWord = nullptr;
    // Highest valid position of an Index setting; -1 for other forms.
    int maxIndex = -1;
    // The value is the installation's web-page credential (login and password of the web control
    // page): assumed when the key is absent, and written by the reset as plain text.
    bool credential = false;
};

// Every key of both files, init.ini first, each file's rows in its write order.
std::span<const SettingKey> settingKeys();
// The row of a key (names compared ignoring case, like the ini reader); nullptr when unknown.
const SettingKey* findSettingKey(SettingsFile file, const QString& section, const QString& key);

// The text written for a value of the given form: Quoted adds the quotes, Bool maps "true"/non-zero
// to "1" and the rest to "0"; the others are written as given.
QString formatSetting(SettingForm form, const QString& value);

enum class ListFile { Aliases, Domains, FtpUsers, Links, Cron, Autostart };

// SystemCodePage: plain UTF-8; Utf8Bom: always with the mark; AsRead: the encoding, mark included,
// in which the settings window read the file (plain UTF-8 when it had none or there was no file).
enum class ListEncoding { SystemCodePage, Utf8Bom, AsRead };

struct ListFileSpec {
    ListFile kind;
    const char* name;   // the file's name in the documentation, e.g. "AliasesFile"
    const char* ending; // appended to the profile name, e.g. "_aliases.txt"
    ListEncoding encoding;
    int fieldCount;
    int keyField;    // a row whose key field is blank after trimming is not written
    bool quotedRows; // fields joined by ";" with quoting; false: one plain entry a line
    bool holdsPasswords; // readable by its owner only (the FTP users' passwords)
};

std::span<const ListFileSpec> listFiles();
const ListFileSpec& listFileSpec(ListFile kind);

} // namespace core
