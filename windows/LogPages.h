#pragma once

#include "core/AssocArray.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>

class QPlainTextEdit;

namespace logs
{

inline constexpr int kPageCount = 16;
inline constexpr int kMainPage = 0;
inline constexpr int kPhpPage = 5;
inline constexpr int kMailPage = 13;

// How a page's bytes become text. Ansi is the system code page (UTF-8 here) unless a byte-order mark
// says otherwise; ByChoice follows the viewer's encoding list.
enum class PageEncoding { Utf8, Ansi, ByChoice };

struct LogPage {
    QString path;
    PageEncoding encoding = PageEncoding::Ansi;
    bool conditional = false; // pages 0, 5 and 13 are never hidden or shown by the loader
    bool there = true;
};

// The viewer's sixteen pages for these settings. A missing or malformed setting throws
// core::ESettingError before any page is touched.
std::array<LogPage, kPageCount> logPages(const core::TAssocArray& settings, const QString& rootDir,
                                         const QString& profileName);

// The page captions from the language texts of the settings map.
std::array<QString, kPageCount> pageCaptions(const core::TAssocArray& settings);

// The most a page reads of its log (kilobytes) and the longest line it shows (characters, longer
// ones are cut and end with "…"), so that opening the viewer stays quick whatever logreadsize says.
inline constexpr qint64 kMaxReadKb = 256;
inline constexpr qsizetype kMaxShownLine = 2000;

// logreadsize kilobytes as bytes, at most kMaxReadKb; a negative size reads nothing.
qint64 byteLimit(const core::TAssocArray& settings);

// The last `limit` bytes of a regular file (all of a smaller one), read without reading what comes
// before. Empty when the file is missing, empty, cannot be read, or is no regular file (a FIFO, a
// device, a folder): the file is opened without waiting and looked at before anything is read.
QByteArray readTail(const QString& path, qint64 limit);

// Decodes a tail. A cut inside a multi-byte character drops that character's remaining bytes.
// utf8Choice is the encoding list's choice, used by ByChoice pages.
QString decodeTail(const QByteArray& bytes, PageEncoding encoding, bool utf8Choice);

// What a page's memo shows: the decoded tail with "\n" between lines, pairs of line breaks merged on
// the PHP page, control characters and blanks trimmed at both ends, then each line cut to
// kMaxShownLine characters.
QString pageText(const QByteArray& tail, PageEncoding encoding, bool utf8Choice, bool mergeBreakPairs);

// Files that deleting the shown page removes, and all the logs that "delete all" removes, in order.
QStringList pageFiles(int page, const core::TAssocArray& settings, const QString& rootDir);
QStringList allLogFiles(const core::TAssocArray& settings, const QString& rootDir);

// Caret at the start of the last line, scrolled to the bottom and to the left edge.
bool ScrollMemoToEnd(QPlainTextEdit* memo);

} // namespace logs

namespace logs
{

// One search step over a memo's text with its selection [selStart, selStart + selLength): down looks
// after the selection, up for the last match ending at or before selStart. The match's start, or -1.
qsizetype findStep(const QString& text, qsizetype selStart, qsizetype selLength, const QString& needle, bool down,
                   bool matchCase);

// The saved message a line of the mail log names (its seventh blank-separated field), or "" when the
// line is shorter than 8 characters or has fewer than 7 fields.
QString mailOfLine(const QString& line);

} // namespace logs
