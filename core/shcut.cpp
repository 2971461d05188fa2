#include "shcut.h"

#include "TextFile.h"

#include <QFileInfo>

namespace core
{

namespace
{

// The general escapes of a Desktop Entry string value.
QString unescapeValue(const QString& value)
{
    QString out;
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar n = value.at(++i);
        switch (n.unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case '\\':
            out += QLatin1Char('\\');
            break;
        default:
            out += QLatin1Char('\\');
            out += n;
        }
    }
    return out;
}

} // namespace

QStringList desktopExecArguments(const QString& exec)
{
    QStringList args;
    QString current;
    bool inWord = false, quoted = false, dropped = false;
    for (int i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
                current += exec.at(++i);
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                current += c;
            }
            continue;
        }
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inWord && !(dropped && current.isEmpty()))
                args << current;
            current.clear();
            inWord = dropped = false;
            continue;
        }
        inWord = true;
        if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char('%') && i + 1 < exec.size()) {
            const QChar code = exec.at(++i);
            if (code == QLatin1Char('%'))
                current += code;
            else
                dropped = true; // a field code stands for what a launcher would add: nothing here
        } else {
            current += c;
        }
    }
    if (quoted)
        return {};
    if (inWord && !(dropped && current.isEmpty()))
        args << current;
    return args;
}

void TShortCut::Load(const QString& Filename)
{
    *this = TShortCut();
    const QFileInfo fi(Filename);
    QString file = Filename;
    if (fi.isSymLink()) {
        file = fi.symLinkTarget();
        // A link to a launcher is that launcher; a link to anything else points at its target.
        if (!file.endsWith(QLatin1String(".desktop"))) {
            argv_ << file;
            workingDirectory_ = QFileInfo(file).absolutePath();
            return;
        }
    }
    if (!QFileInfo(file).isFile() || !file.endsWith(QLatin1String(".desktop")))
        return;
    const std::optional<TextLines> text = readTextLines(file);
    if (!text)
        return;
    launcher_ = true;
    bool inEntry = false;
    for (const QString& raw : text->lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (!inEntry || eq < 1)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = unescapeValue(line.mid(eq + 1).trimmed());
        // The first of a key counts, as for every other reader of these files.
        if (key == QLatin1String("Exec") && argv_.isEmpty())
            argv_ = desktopExecArguments(value);
        else if (key == QLatin1String("Path") && workingDirectory_.isEmpty())
            workingDirectory_ = value;
        else if (key == QLatin1String("Comment") && description_.isEmpty())
            description_ = value;
        else if (key == QLatin1String("Icon") && icon_.isEmpty())
            icon_ = value;
    }
}

QString GetShortcutTarget(const QString& LinkFile)
{
    return TShortCut(LinkFile).Path();
}

} // namespace core
