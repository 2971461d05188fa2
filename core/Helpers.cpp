#include "Helpers.h"

#include "Globals.h"
#include "Log.h"
#include "Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace core {

EDirectoryNotFoundException::EDirectoryNotFoundException(const QString& path)
    : std::runtime_error(QStringLiteral("The system cannot find the path specified: %1").arg(path).toStdString())
{
}

QStringList Split(const QString& delimiter, const QString& Text)
{
    QStringList items;
    QString text = trimCtl(Text);
    if (text.isEmpty())
        return items;
    if (delimiter.isEmpty()) {
        items << text;
        return items;
    }
    // QString::replace works left to right without overlap: ";;;" -> ";;", ";;;;" -> ";;".
    text.replace(delimiter + delimiter, delimiter);
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype at = text.indexOf(delimiter, from);
        if (at < 0) {
            items << text.mid(from);
            break;
        }
        items << text.mid(from, at - from);
        from = at + delimiter.size();
    }
    return items;
}

namespace {

QString withoutTrailingSlashes(const QString& path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

bool lstatPath(const QString& path, struct stat& st)
{
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool isFolder(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool removeEntry(const QString& path)
{
    return ::unlink(QFile::encodeName(path).constData()) == 0;
}

} // namespace

bool DelDir(const QString& dir)
{
    debugLine(QStringLiteral("Удаление папки ") + dir);
    // lstat must see the last component itself: "link/" would resolve the link.
    const QString base = withoutTrailingSlashes(dir);
    struct stat st;
    if (!lstatPath(base, st) || !(S_ISDIR(st.st_mode) || (S_ISLNK(st.st_mode) && isFolder(base))))
        throw EDirectoryNotFoundException(dir);

    if (S_ISLNK(st.st_mode)) {
        // A linked folder belongs to someone else: drop the link, keep what it points at.
        if (removeEntry(base))
            return true;
        logLine(langText(QStringLiteral("sv224")) + QLatin1Char(' ') + dir);
        return false;
    }

    const QFileInfoList entries = QDir(base).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    // Folders first; their results are not examined: a folder left behind makes our own removal fail.
    for (const QFileInfo& e : entries) {
        if (e.isDir() && !e.isSymLink())
            DelDir(e.filePath() + QLatin1Char('/'));
    }

    bool result = true;
    for (const QFileInfo& e : entries) {
        if (e.isDir() && !e.isSymLink())
            continue;
        if (!removeEntry(e.filePath())) {
            logLine(langText(QStringLiteral("sv223")) + QLatin1Char(' ') + e.filePath());
            result = false;
        }
    }
    if (!result)
        return false;

    if (::rmdir(QFile::encodeName(base).constData()) != 0) {
        logLine(langText(QStringLiteral("sv224")) + QLatin1Char(' ') + dir);
        return false;
    }
    return true;
}

qint64 FileSizez(const QString& aFilename)
{
    struct stat st;
    if (::stat(QFile::encodeName(aFilename).constData(), &st) != 0)
        return -1;
    if (S_ISDIR(st.st_mode))
        return 0;
    return static_cast<qint64>(st.st_size);
}

} // namespace core
