#include "Shell.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace platform
{

namespace
{

Shell* installed = nullptr;

} // namespace

void DesktopShell::openUrl(const QString& url)
{
    QDesktopServices::openUrl(QUrl(url));
}

void DesktopShell::openFile(const QString& path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void DesktopShell::exploreFolder(const QString& path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void DesktopShell::startProgram(const QString& program, const QStringList& args, const QString& workDir)
{
    QProcess::startDetached(program, args, workDir);
}

void DesktopShell::runCommandLine(const QString& commandLine, const QString& workDir)
{
    QProcess::startDetached(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), commandLine}, workDir);
}

bool DesktopShell::hasAssociation(const QString& path)
{
    const QString mime = QMimeDatabase().mimeTypeForFile(path).name();
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), mime});
    if (!query.waitForFinished(3000)) {
        query.kill();
        query.waitForFinished(1000);
        return false;
    }
    return query.exitCode() == 0 && !query.readAllStandardOutput().trimmed().isEmpty();
}

void RecordingShell::openUrl(const QString& url)
{
    calls.append({QStringLiteral("url"), url, {}, {}});
}

void RecordingShell::openFile(const QString& path)
{
    calls.append({QStringLiteral("file"), path, {}, {}});
}

void RecordingShell::exploreFolder(const QString& path)
{
    calls.append({QStringLiteral("explore"), path, {}, {}});
}

void RecordingShell::startProgram(const QString& program, const QStringList& args, const QString& workDir)
{
    calls.append({QStringLiteral("program"), program, args, workDir});
}

void RecordingShell::runCommandLine(const QString& commandLine, const QString& workDir)
{
    calls.append({QStringLiteral("command"), commandLine, {}, workDir});
}

bool RecordingShell::hasAssociation(const QString& path)
{
    return associated.contains(QFileInfo(path).suffix().toLower());
}

Shell& shell()
{
    static DesktopShell desktop;
    return installed ? *installed : desktop;
}

void setShell(Shell* s)
{
    installed = s;
}

bool isProgramFile(const QString& path)
{
    const QFileInfo fi(path);
    if (!fi.isFile() || !fi.isExecutable())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(4);
    if (head == "\177ELF" || head.startsWith("#!"))
        return true;
    // By content only: a name ending in ".sh" does not make a text file a program.
    return QMimeDatabase()
        .mimeTypeForFile(path, QMimeDatabase::MatchContent)
        .inherits(QStringLiteral("application/x-executable"));
}

QString findFirstProgram(const QStringList& names)
{
    for (const QString& name : names) {
        if (name.contains(QLatin1Char('/'))) {
            const QFileInfo fi(name);
            if (fi.isFile() && fi.isExecutable())
                return fi.absoluteFilePath();
            continue;
        }
        const QString found = QStandardPaths::findExecutable(name);
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

} // namespace platform
