#pragma once

#include "SettingsSchema.h"
#include "TextFile.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace core
{

using ListRow = QStringList;

// One field of a list row as written: quoted (inner quotes doubled) when it is empty or holds a blank, a
// control character, a double quote or ";", else unchanged. An empty field is thus "" and reads back as
// one empty field.
QString quoteListField(const QString& field);
// The fields joined by ";", each as quoteListField() writes it.
QString joinListRow(const ListRow& fields);

// Cuts one line of a list file into fields. A field that begins with a double quote runs to the
// closing quote (";" and blanks inside are kept, a doubled quote is one quote). Outside quotes the
// panel's general splitter rules hold, so that files without quotes read as they always did: the line
// is trimmed first; in a run of n ";" every pair counts once, so n ";" separate ceil(n/2) fields
// ("a;;b" is two fields, "a;;;b" three with an empty middle one); a leading ";" gives an empty first
// field, one trailing ";" gives no empty last field; unquoted fields are not trimmed.
// With BareQuotes::Unquoted, a field that did not open with a quote is unquoted as hand-written link
// rows are: one trailing quote dropped, every doubled quote made one ("T;C;http://x\"" targets http://x).
enum class BareQuotes { Kept, Unquoted };
ListRow splitListRow(const QString& line, BareQuotes bare = BareQuotes::Kept);

// Reads a list file: every line that is not blank after trimming, cut with splitListRow (the autostart
// list: the lines themselves, unchanged). nullopt with error when the file is missing or unreadable.
struct ListRows {
    QList<ListRow> rows;
    TextEncoding encoding = TextEncoding::Utf8;
};
std::optional<ListRows> readListFile(const QString& path, const ListFileSpec& spec, QString* error = nullptr,
                                     BareQuotes bare = BareQuotes::Kept);

// The file's bytes for the given rows: grid files one joined row a line, only rows whose key field is
// not blank after trimming; the autostart list one entry a line, unchanged. Empty optional when a field
// holds a line break (the row would come back as two). asRead is the encoding the autostart list was
// read in (ignored for the other files, whose encoding is fixed).
std::optional<QByteArray> listFileBytes(const ListFileSpec& spec, const QList<ListRow>& rows,
                                        TextEncoding asRead = TextEncoding::Utf8);
// Writes the list file whole (one that holds passwords readable by its owner only); false with error (old
// file untouched) on refused rows or a failed write.
bool writeListFile(const QString& path, const ListFileSpec& spec, const QList<ListRow>& rows,
                   TextEncoding asRead = TextEncoding::Utf8, QString* error = nullptr);

} // namespace core
