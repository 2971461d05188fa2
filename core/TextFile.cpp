#include "TextFile.h"

#include "Text.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace core {

namespace {

QStringConverter::Encoding converterOf(TextEncoding enc)
{
    switch (enc) {
    case TextEncoding::Utf16LE:
        return QStringConverter::Utf16LE;
    case TextEncoding::Utf16BE:
        return QStringConverter::Utf16BE;
    default:
        return QStringConverter::Utf8;
    }
}

} // namespace

TextEncoding detectEncoding(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return TextEncoding::Utf8Bom;
    if (bytes.startsWith("\xFF\xFE"))
        return TextEncoding::Utf16LE;
    if (bytes.startsWith("\xFE\xFF"))
        return TextEncoding::Utf16BE;
    return TextEncoding::Utf8;
}

QByteArray byteOrderMark(TextEncoding enc)
{
    switch (enc) {
    case TextEncoding::Utf8Bom:
        return QByteArray("\xEF\xBB\xBF");
    case TextEncoding::Utf16LE:
        return QByteArray("\xFF\xFE");
    case TextEncoding::Utf16BE:
        return QByteArray("\xFE\xFF");
    case TextEncoding::Utf8:
        break;
    }
    return {};
}

QString decodeText(const QByteArray& bytes, TextEncoding* enc)
{
    const TextEncoding found = detectEncoding(bytes);
    if (enc)
        *enc = found;
    return decodeAs(bytes.mid(byteOrderMark(found).size()), found);
}

QString decodeAs(const QByteArray& bytes, TextEncoding enc)
{
    // The mark is already cut off: a further U+FEFF is text and must not be dropped.
    QStringDecoder decoder(converterOf(enc),
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

QByteArray encodeText(const QString& text, TextEncoding enc, bool withMark)
{
    QStringEncoder encoder(converterOf(enc), QStringConverter::Flag::Stateless);
    QByteArray out = withMark ? byteOrderMark(enc) : QByteArray();
    out += encoder.encode(text);
    return out;
}

QStringList splitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines << text.mid(start, i - start);
        if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines << text.mid(start);
    return lines;
}

std::optional<TextContent> readTextFile(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return std::nullopt;
    }
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        if (error)
            *error = f.errorString();
        return std::nullopt;
    }
    TextContent out;
    out.text = decodeText(bytes, &out.encoding);
    return out;
}

std::optional<TextLines> readTextLines(const QString& path, QString* error)
{
    const std::optional<TextContent> content = readTextFile(path, error);
    if (!content)
        return std::nullopt;
    return TextLines{splitLines(content->text), content->encoding};
}

bool writeFileWhole(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        if (error)
            *error = f.errorString();
        f.cancelWriting();
        return false;
    }
    return true;
}

bool writeTextLines(const QString& path, const QStringList& lines, TextEncoding enc, QString* error)
{
    QString text;
    for (const QString& line : lines) {
        if (line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n'))) {
            if (error)
                *error = QStringLiteral("a line holds a line break");
            return false;
        }
        text += line;
        text += QLatin1String(kLineEnd);
    }
    return writeFileWhole(path, encodeText(text, enc), error);
}

} // namespace core
