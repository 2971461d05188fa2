#pragma once

#include "TextFile.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace core {

// An ini file read and written by the Windows profile-string rules (not QSettings): a "[name]" line
// opens a section, a "key=value" line holds a value; section and key names match ignoring case and
// the first match wins; a value is trimmed and loses one pair of enclosing double quotes; there are
// no inline comments. Writes change only the line of the key (or add lines): every other byte of the
// file, its encoding and byte-order mark included, stays as it was.
//
// The object holds the file in memory: set any number of values, then save() writes the file once,
// whole. readValue()/writeValue() are the one-call forms.
//
// The panel's ini files hold secrets (init.ini the web page's password and the installation key, a
// profile's settings file the mail passwords): every write leaves the file readable by its owner only.
class IniFile
{
public:
    // Reads the file; a missing file is an empty one (a save creates it).
    explicit IniFile(const QString& path);

    const QString& path() const { return path_; }
    // False when the file exists but could not be read: such an object refuses to save.
    bool isReadable() const { return readable_; }
    QString errorString() const { return error_; }
    TextEncoding encoding() const { return encoding_; }

    QStringList sections() const;
    // Key names of the section, as the file spells them, in file order.
    QStringList keys(const QString& section) const;
    // The section's lines as "key=value" (name and value trimmed, quotes kept); blank lines left out.
    QStringList readSection(const QString& section) const;
    bool hasKey(const QString& section, const QString& key) const;
    QString readString(const QString& section, const QString& key, const QString& fallback = QString()) const;

    // Sets a value in memory: replaces the key's line, or adds the key at the end of its section, or
    // the section at the end of the file. Names and values that would break the file's structure
    // (line breaks, an empty name, "=" in a key, a key opening with "[") are refused: false, no change.
    bool writeString(const QString& section, const QString& key, const QString& value);

    // Writes the whole file as one step; false with errorString() when it cannot (old file untouched).
    bool save();

    static QString readValue(const QString& path, const QString& section, const QString& key,
                             const QString& fallback = QString());
    static bool writeValue(const QString& path, const QString& section, const QString& key, const QString& value,
                           QString* error = nullptr);

private:
    // One line as stored: its exact bytes and line end, and its decoded text for matching.
    struct Line {
        QString text;
        QByteArray bytes;
        QByteArray eol;
    };

    void load();
    int findSection(const QString& section) const;
    int sectionEnd(int header) const;
    int findKey(int header, const QString& key) const;
    Line makeLine(const QString& text) const;
    void insertLine(int at, const QString& text);

    QString path_;
    bool readable_ = true;
    QString error_;
    TextEncoding encoding_ = TextEncoding::Utf8;
    QList<Line> lines_;
};

} // namespace core
