#include "IniFile.h"

#include "Text.h"

#include <QFile>
#include <QFileInfo>

namespace core {

namespace {

// A "[name]" line: the name runs up to the line's last "]".
bool isHeader(const QString& text, QString* name = nullptr)
{
    const QString t = trimCtl(text);
    if (!t.startsWith(QLatin1Char('[')))
        return false;
    const qsizetype close = t.lastIndexOf(QLatin1Char(']'));
    if (close < 1)
        return false;
    if (name)
        *name = trimCtl(t.mid(1, close - 1));
    return true;
}

// Splits "key=value" at its first "=", both parts trimmed. False for a line without "=".
bool splitKeyLine(const QString& text, QString* key, QString* value)
{
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    *key = trimCtl(text.left(eq));
    *value = trimCtl(text.mid(eq + 1));
    return true;
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool hasLineBreak(const QString& s)
{
    return s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n'));
}

// Code unit i of bytes in the file's encoding (1 byte for UTF-8, 2 for UTF-16).
uint unitAt(const QByteArray& b, qsizetype i, TextEncoding enc)
{
    const auto byte = [&](qsizetype k) { return uint(uchar(b.at(k))); };
    switch (enc) {
    case TextEncoding::Utf16LE:
        return byte(i) | (byte(i + 1) << 8);
    case TextEncoding::Utf16BE:
        return (byte(i) << 8) | byte(i + 1);
    default:
        return byte(i);
    }
}

} // namespace

IniFile::IniFile(const QString& path) : path_(path)
{
    load();
}

void IniFile::load()
{
    const QFileInfo info(path_);
    if (!info.exists() && !info.isSymLink())
        return;
    QFile f(path_);
    QByteArray all;
    if (!info.isDir() && f.open(QIODevice::ReadOnly))
        all = f.readAll();
    if (info.isDir() || !f.isOpen() || f.error() != QFileDevice::NoError) {
        readable_ = false;
        error_ = info.isDir() ? QStringLiteral("%1 is a folder").arg(path_) : f.errorString();
        return;
    }
    encoding_ = detectEncoding(all);
    const QByteArray body = all.mid(byteOrderMark(encoding_).size());
    // Cut the bytes (not the decoded text) so that untouched lines are written back exactly.
    const qsizetype unit = (encoding_ == TextEncoding::Utf16LE || encoding_ == TextEncoding::Utf16BE) ? 2 : 1;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i + unit <= body.size()) {
        const uint c = unitAt(body, i, encoding_);
        if (c != '\r' && c != '\n') {
            i += unit;
            continue;
        }
        qsizetype end = i + unit;
        if (c == '\r' && end + unit <= body.size() && unitAt(body, end, encoding_) == '\n')
            end += unit;
        const QByteArray bytes = body.mid(start, i - start);
        lines_.append(Line{decodeAs(bytes, encoding_), bytes, body.mid(i, end - i)});
        start = i = end;
    }
    if (start < body.size()) {
        const QByteArray bytes = body.mid(start);
        lines_.append(Line{decodeAs(bytes, encoding_), bytes, {}});
    }
}

int IniFile::findSection(const QString& section) const
{
    QString name;
    for (int i = 0; i < lines_.size(); ++i)
        if (isHeader(lines_[i].text, &name) && sameName(name, trimCtl(section)))
            return i;
    return -1;
}

int IniFile::sectionEnd(int header) const
{
    int i = header + 1;
    while (i < lines_.size() && !isHeader(lines_[i].text))
        ++i;
    return i;
}

int IniFile::findKey(int header, const QString& key) const
{
    if (header < 0)
        return -1;
    const int end = sectionEnd(header);
    QString name, value;
    for (int i = header + 1; i < end; ++i)
        if (splitKeyLine(lines_[i].text, &name, &value) && !name.isEmpty() && sameName(name, trimCtl(key)))
            return i;
    return -1;
}

QStringList IniFile::sections() const
{
    QStringList out;
    QString name;
    for (const Line& l : lines_)
        if (isHeader(l.text, &name))
            out << name;
    return out;
}

QStringList IniFile::keys(const QString& section) const
{
    QStringList out;
    const int header = findSection(section);
    if (header < 0)
        return out;
    QString name, value;
    for (int i = header + 1, end = sectionEnd(header); i < end; ++i)
        if (splitKeyLine(lines_[i].text, &name, &value) && !name.isEmpty())
            out << name;
    return out;
}

QStringList IniFile::readSection(const QString& section) const
{
    QStringList out;
    const int header = findSection(section);
    if (header < 0)
        return out;
    QString name, value;
    for (int i = header + 1, end = sectionEnd(header); i < end; ++i) {
        const QString& text = lines_[i].text;
        if (splitKeyLine(text, &name, &value))
            out << name + QLatin1Char('=') + value;
        else if (!trimCtl(text).isEmpty())
            out << trimCtl(text);
    }
    return out;
}

bool IniFile::hasKey(const QString& section, const QString& key) const
{
    return findKey(findSection(section), key) >= 0;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& fallback) const
{
    const int at = findKey(findSection(section), key);
    if (at < 0)
        return fallback;
    QString name, value;
    splitKeyLine(lines_[at].text, &name, &value);
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        return value.mid(1, value.size() - 2);
    return value;
}

IniFile::Line IniFile::makeLine(const QString& text) const
{
    return Line{text, encodeText(text, encoding_, false), encodeText(QLatin1String(kLineEnd), encoding_, false)};
}

void IniFile::insertLine(int at, const QString& text)
{
    // A last line without a line end gets one before anything follows it.
    if (at > 0 && lines_[at - 1].eol.isEmpty())
        lines_[at - 1].eol = encodeText(QLatin1String(kLineEnd), encoding_, false);
    lines_.insert(at, makeLine(text));
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    const QString sec = trimCtl(section);
    const QString k = trimCtl(key);
    if (sec.isEmpty() || k.isEmpty() || hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value) ||
        k.contains(QLatin1Char('=')) || k.startsWith(QLatin1Char('['))) {
        error_ = QStringLiteral("refused ini entry [%1] %2").arg(section, key);
        return false;
    }
    const int header = findSection(sec);
    const int at = findKey(header, k);
    if (at >= 0) {
        QString name, old;
        splitKeyLine(lines_[at].text, &name, &old);
        Line& l = lines_[at];
        l.text = name + QLatin1Char('=') + value;
        l.bytes = encodeText(l.text, encoding_, false);
        return true;
    }
    if (header < 0) {
        insertLine(lines_.size(), QLatin1Char('[') + sec + QLatin1Char(']'));
        insertLine(lines_.size(), k + QLatin1Char('=') + value);
        return true;
    }
    // After the section's last non-blank line, so that blank lines before the next section stay there.
    int pos = header + 1;
    for (int i = header + 1, end = sectionEnd(header); i < end; ++i)
        if (!trimCtl(lines_[i].text).isEmpty())
            pos = i + 1;
    insertLine(pos, k + QLatin1Char('=') + value);
    return true;
}

bool IniFile::save()
{
    if (!readable_) {
        if (error_.isEmpty())
            error_ = QStringLiteral("the file could not be read");
        return false;
    }
    QByteArray out = byteOrderMark(encoding_);
    for (const Line& l : lines_) {
        out += l.bytes;
        out += l.eol;
    }
    return writeFileWhole(path_, out, &error_, Flush::ToDisk, Access::OwnerOnly);
}

QString IniFile::readValue(const QString& path, const QString& section, const QString& key, const QString& fallback)
{
    return IniFile(path).readString(section, key, fallback);
}

bool IniFile::writeValue(const QString& path, const QString& section, const QString& key, const QString& value,
                         QString* error)
{
    IniFile ini(path);
    const bool ok = ini.writeString(section, key, value) && ini.save();
    if (!ok && error)
        *error = ini.errorString();
    return ok;
}

} // namespace core
