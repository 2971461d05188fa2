#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace core
{

// The encodings the panel reads and writes. Utf8 without a mark stands for the system code page.
enum class TextEncoding { Utf8, Utf8Bom, Utf16LE, Utf16BE };

// The encoding a byte-order mark at the start of bytes selects; Utf8 when there is none.
TextEncoding detectEncoding(const QByteArray& bytes);
// The mark of an encoding: EF BB BF, FF FE, FE FF, or nothing for plain Utf8.
QByteArray byteOrderMark(TextEncoding enc);

// Decodes bytes, honouring (and dropping) a byte-order mark; enc receives the encoding found.
QString decodeText(const QByteArray& bytes, TextEncoding* enc = nullptr);
// Decodes bytes that carry no mark in the given encoding.
QString decodeAs(const QByteArray& bytes, TextEncoding enc);
// Encodes text in enc, the encoding's mark first when withMark is set.
QByteArray encodeText(const QString& text, TextEncoding enc, bool withMark = true);

// Cuts text into lines at CR LF, LF or CR. A final line end gives no empty last line; "" gives none.
QStringList splitLines(const QString& text);

struct TextContent {
    QString text;
    TextEncoding encoding = TextEncoding::Utf8;
};

struct TextLines {
    QStringList lines;
    TextEncoding encoding = TextEncoding::Utf8;
};

// Reads a whole text file. nullopt (with error filled) when it is missing or cannot be read.
std::optional<TextContent> readTextFile(const QString& path, QString* error = nullptr);
std::optional<TextLines> readTextLines(const QString& path, QString* error = nullptr);

// A temporary file beside path carries its writer's process id, ".<name>.tavrix-<pid>-<6 characters>",
// so that a later run can tell what a killed writer left from a file a live writer is still filling.
// unique is the last part ("XXXXXX" gives a template for mkstemp).
QString temporaryPath(const QString& path, const QString& unique);
// How many bytes such a temporary's name may add to the file's name: ".", ".tavrix-", a process id of up
// to 7 digits (the kernel's largest), "-" and 6 characters.
inline constexpr int kTemporaryNameExtra = 23;
// Removes from folder the temporaries whose writer no longer runs: those of fileName only when it is
// given, else of every file; withOwn removes this process's own too. Another live writer's file stays.
void removeStaleTemporaries(const QString& folder, const QString& fileName = QString(), bool withOwn = false);

// Whether a replaced file is flushed to disk before it takes the name. The user's settings and lists are;
// files that every start writes again from templates need not be: the rename alone keeps them whole for
// every reader, and after a crash the next start writes them anew before any server reads them. Such a
// file that already holds exactly the new bytes is left as it is: replacing it would only free its old
// blocks (with online discard, a wait on the disk per file) to write the same text again.
enum class Flush { ToDisk, None };

// Who may read a replaced file. Keep: the mode it had (a new file gets the usual mode, umask applied).
// OwnerOnly: its owner alone, whatever mode it had, for a file that holds a password or the installation
// key; the new file is born so, never readable by others for a moment.
enum class Access { Keep, OwnerOnly };

// True when path is a regular file (links followed) of exactly these bytes, and, when mode is given, of
// that mode and owned by this process's user.
bool fileHolds(const QString& path, const QByteArray& bytes, int mode = -1);

// Replaces path with bytes as one step: a new file beside it (a temporary named as above) is written,
// flushed to disk (unless `flush` says not, see Flush) and renamed over it (a link's target is replaced,
// the link stays). Any failure, a full disk or the file-size limit included, returns false with error
// filled and leaves the old file as it was; a writer killed meanwhile leaves only its temporary, which
// removeStaleTemporaries takes away.
bool writeFileWhole(const QString& path, const QByteArray& bytes, QString* error = nullptr, Flush flush = Flush::ToDisk,
                    Access access = Access::Keep);

// Writes the lines, each ending with kLineEnd, in enc with its mark (an empty list gives only the mark).
// A line holding CR or LF is refused (it would become two lines): nothing is written.
bool writeTextLines(const QString& path, const QStringList& lines, TextEncoding enc, QString* error = nullptr,
                    Flush flush = Flush::ToDisk, Access access = Access::Keep);

// Writes every byte to fd, again after an interruption; false with errno set (ENOSPC for a write that
// took nothing) when the rest cannot be written.
bool writeAll(int fd, const QByteArray& bytes);

} // namespace core
