#include "ListRows.h"

#include "Text.h"

#include <vector>

namespace core
{

namespace
{

constexpr QChar kDelimiter = QLatin1Char(';');
constexpr QChar kQuote = QLatin1Char('"');

struct Cell {
    QString text;
    bool quoted = false;
    bool isBlank() const { return !quoted && text.isEmpty(); }
};

bool hasLineBreak(const QString& s)
{
    return s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n'));
}

// Cuts at every ";" outside quotes; a quoted cell is unquoted, text after its closing quote is kept.
std::vector<Cell> cutCells(const QString& t)
{
    std::vector<Cell> cells;
    const qsizetype n = t.size();
    qsizetype i = 0;
    for (;;) {
        Cell cell;
        if (i < n && t.at(i) == kQuote) {
            cell.quoted = true;
            ++i;
            while (i < n) {
                qsizetype quote = t.indexOf(kQuote, i);
                if (quote < 0)
                    quote = n;
                cell.text += QStringView(t).mid(i, quote - i);
                i = quote;
                if (i == n)
                    break;
                if (i + 1 < n && t.at(i + 1) == kQuote) {
                    cell.text += kQuote;
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
        }
        qsizetype end = t.indexOf(kDelimiter, i);
        if (end < 0)
            end = n;
        if (cell.text.isEmpty() && !cell.quoted)
            cell.text = t.mid(i, end - i);
        else
            cell.text += QStringView(t).mid(i, end - i);
        i = end;
        cells.push_back(std::move(cell));
        if (i < n) {
            ++i;
            continue; // a ";" at the end still opens one (empty) cell
        }
        return cells;
    }
}

TextEncoding encodingFor(const ListFileSpec& spec, TextEncoding asRead)
{
    switch (spec.encoding) {
    case ListEncoding::Utf8Bom:
        return TextEncoding::Utf8Bom;
    case ListEncoding::AsRead:
        return asRead;
    case ListEncoding::SystemCodePage:
        break;
    }
    return TextEncoding::Utf8;
}

} // namespace

QString quoteListField(const QString& field)
{
    // Written as nothing, an empty field would make ";;", which the reader takes for one separator.
    bool needsQuotes = field.isEmpty();
    for (const QChar c : field)
        if (c.unicode() <= 0x20 || c == kQuote || c == kDelimiter) {
            needsQuotes = true;
            break;
        }
    if (!needsQuotes)
        return field;
    QString inner = field;
    inner.replace(kQuote, QStringLiteral("\"\""));
    return kQuote + inner + kQuote;
}

QString joinListRow(const ListRow& fields)
{
    QStringList out;
    out.reserve(fields.size());
    for (const QString& f : fields)
        out << quoteListField(f);
    return out.join(kDelimiter);
}

ListRow splitListRow(const QString& line, BareQuotes bare)
{
    std::vector<Cell> cells = cutCells(trimCtl(line));
    if (bare == BareQuotes::Unquoted) {
        // Such a cell cannot begin with a quote (it would have opened a quoted one): only its end and its
        // doubled quotes are left to mend. It never becomes empty, so the blank-cell rules stay as they are.
        for (Cell& cell : cells) {
            if (cell.quoted)
                continue;
            if (cell.text.endsWith(kQuote))
                cell.text.chop(1);
            cell.text.replace(QStringLiteral("\"\""), QString(kQuote));
        }
    }
    // Cells c0..ck lie between k delimiters. A run of n delimiters with only blank cells between them
    // stands for ceil(n/2) delimiters, as when every ";;" is first made one ";".
    ListRow out;
    out << cells[0].text;
    bool lastBlank = cells[0].isBlank();
    const size_t k = cells.size() - 1;
    size_t i = 1;
    while (i <= k) {
        size_t n = 1;
        while (i + n - 1 < k && cells[i + n - 1].isBlank())
            ++n;
        for (size_t e = 0; e + 1 < (n + 1) / 2; ++e)
            out << QString();
        const Cell& next = cells[i + n - 1];
        out << next.text;
        lastBlank = next.isBlank();
        i += n;
    }
    // One delimiter at the end gives no empty last field; an empty line gives no field at all.
    if (lastBlank)
        out.removeLast();
    return out;
}

std::optional<ListRows> readListFile(const QString& path, const ListFileSpec& spec, QString* error, BareQuotes bare)
{
    const std::optional<TextLines> text = readTextLines(path, error);
    if (!text)
        return std::nullopt;
    ListRows out;
    out.encoding = text->encoding;
    for (const QString& line : text->lines) {
        if (!spec.quotedRows)
            out.rows << ListRow{line};
        else if (!trimCtl(line).isEmpty())
            out.rows << splitListRow(line, bare);
    }
    return out;
}

std::optional<QByteArray> listFileBytes(const ListFileSpec& spec, const QList<ListRow>& rows, TextEncoding asRead)
{
    QString text;
    for (const ListRow& row : rows) {
        for (const QString& field : row)
            if (hasLineBreak(field))
                return std::nullopt;
        if (!spec.quotedRows) {
            text += row.value(0);
        } else {
            if (trimCtl(row.value(spec.keyField)).isEmpty())
                continue;
            text += joinListRow(row);
        }
        text += QLatin1String(kLineEnd);
    }
    return encodeText(text, encodingFor(spec, asRead));
}

bool writeListFile(const QString& path, const ListFileSpec& spec, const QList<ListRow>& rows, TextEncoding asRead,
                   QString* error)
{
    const std::optional<QByteArray> bytes = listFileBytes(spec, rows, asRead);
    if (!bytes) {
        if (error)
            *error = QStringLiteral("a field of %1 holds a line break").arg(QLatin1String(spec.name));
        return false;
    }
    return writeFileWhole(path, *bytes, error, Flush::ToDisk, spec.holdsPasswords ? Access::OwnerOnly : Access::Keep);
}

} // namespace core
