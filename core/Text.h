#pragma once

#include <QByteArray>
#include <QString>

namespace core {

// Removes every character <= U+0020 at both ends (the Delphi Trim rule, unlike QString::trimmed()).
QString trimCtl(const QString& s);
QString trimLeftCtl(const QString& s);
QString trimRightCtl(const QString& s);

// A flag as the settings files store it: a decimal number (non-zero is true) or "true"/"false" in any
// case, blanks around it ignored. ok is false for anything else.
bool parseFlag(const QString& text, bool* ok);

// 32 upper-case hex digits of the MD5 of the text's UTF-8 bytes.
QString Md5Hex(const QString& text);

// Line end of every text file the panel writes.
inline constexpr const char* kLineEnd = "\n";

} // namespace core
