#include "AutoRun.h"

#include "core/TextFile.h"
#include "general.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace autorun
{

QString configHome()
{
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    return QDir::homePath() + QStringLiteral("/.config");
}

QString entryPath(const QString& configHome, const QString& title, const QString& exeHash)
{
    return configHome + QStringLiteral("/autostart/") + title + QLatin1Char('-') + exeHash + QStringLiteral(".desktop");
}

namespace
{

// A line break or another control character cannot stand in a desktop entry's value; a tab can,
// written as the entry rules' escape.
bool hasUnwritableControl(const QString& text)
{
    for (const QChar ch : text) {
        if ((ch.unicode() < 0x20 && ch != QLatin1Char('\t')) || ch.unicode() == 0x7f)
            return true;
    }
    return false;
}

} // namespace

QString execQuoted(const QString& program)
{
    if (hasUnwritableControl(program))
        return QString();
    // Inside the quotes ", `, $ and \ take a backslash; the value as a whole then doubles every
    // backslash, writes a tab as \t, and % stands for itself only doubled.
    QString quoted;
    for (const QChar ch : program) {
        if (ch == QLatin1Char('"') || ch == QLatin1Char('`') || ch == QLatin1Char('$') || ch == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += ch;
    }
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    quoted.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    quoted.replace(QLatin1Char('%'), QLatin1String("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QByteArray entryText(const QString& title, const QString& program)
{
    const QString exec = execQuoted(program);
    if (exec.isEmpty() || hasUnwritableControl(title))
        return QByteArray();
    QString name = title;
    name.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    name.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    return QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nTerminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(name, exec)
        .toUtf8();
}

int sessionStartDelay(int wait, qint64 uptimeMs, bool registered)
{
    return wait > 0 && uptimeMs >= 0 && uptimeMs < 60000 && registered ? wait : 0;
}

} // namespace autorun

// Errors are not reported: the settings dialog shows what IsAutoRun finds the next time it opens.
void TForm4::AutoRun(const bool Flag)
{
    const QString path = autorun::entryPath(autorun::configHome(), AppTitle, ExeHash);
    if (!Flag) {
        QFile::remove(path);
        return;
    }
    const QByteArray text = autorun::entryText(AppTitle, ProgramFile);
    if (text.isEmpty() || !QDir().mkpath(QFileInfo(path).path()))
        return;
    core::writeFileWhole(path, text);
}

bool TForm4::IsAutoRun()
{
    return QFileInfo(autorun::entryPath(autorun::configHome(), AppTitle, ExeHash)).isFile();
}
