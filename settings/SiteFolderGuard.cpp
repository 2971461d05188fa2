#include "SiteFolderGuard.h"

#include "core/HostNames.h"
#include "core/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>

#include <algorithm>

namespace settings
{
namespace
{

bool within(const QString& path, const QString& folder)
{
    return !path.isEmpty() && (path == folder || path.startsWith(folder + QLatin1Char('/')));
}

// The path with every link resolved in the longest part of it that exists; the rest as written.
QString resolved(const QString& path)
{
    QString head = QDir::cleanPath(path);
    QStringList tail;
    while (!head.isEmpty() && head != QLatin1String("/")) {
        const QString real = QFileInfo(head).canonicalFilePath();
        if (!real.isEmpty())
            return tail.isEmpty() ? real : real + QLatin1Char('/') + tail.join(QLatin1Char('/'));
        tail.prepend(QFileInfo(head).fileName());
        head = QFileInfo(head).path();
    }
    return QDir::cleanPath(path);
}

} // namespace

SiteFolderCheck checkSiteFolder(const QString& siteDir, const QString& folderCell,
                                const QList<std::pair<QString, QString>>& otherSites,
                                const QList<std::pair<QString, QString>>& scanned, const QString& host)
{
    SiteFolderCheck check;
    QString cell = core::trimCtl(folderCell);
    cell.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString named = QDir::cleanPath(siteDir + QLatin1Char('/') + cell);
    check.path = named;
    auto outcome = [&check](SiteFolderCheck::Outcome o) {
        check.outcome = o;
        return check;
    };

    QStringList parts;
    for (const QString& part : cell.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            return outcome(SiteFolderCheck::Outside);
        if (part != QLatin1String("."))
            parts << part;
    }
    if (parts.isEmpty())
        return outcome(SiteFolderCheck::Outside);

    const QString root = QFileInfo(siteDir).canonicalFilePath();
    if (root.isEmpty())
        return check; // no sites folder, so no folder in it
    const QString name = parts.takeLast();
    const QString parent = QFileInfo(root + QLatin1Char('/') + parts.join(QLatin1Char('/'))).canonicalFilePath();
    if (parent.isEmpty())
        return check;
    // A link on the way may lead anywhere: the folder counts only when it still lies in the sites folder.
    if (!within(parent, root))
        return outcome(SiteFolderCheck::Outside);

    const QString target = parent + QLatin1Char('/') + name;
    check.path = target;
    struct stat st;
    if (::lstat(QFile::encodeName(target).constData(), &st) != 0)
        return check;
    const bool link = S_ISLNK(st.st_mode);
    if (!(S_ISDIR(st.st_mode) || (link && QFileInfo(target).isDir())))
        return check;

    // A link goes alone, so only sites named through it lose their folder; a real folder takes with it
    // every site whose folder lies in it, however that site names it. Either also takes files of a site
    // whose folder holds it.
    const auto uses = [&](const QString& folder) {
        const QString lexical = QDir::cleanPath(folder);
        const QString real = resolved(folder);
        const bool inside = within(target, real) || within(named, lexical);
        return inside || (link ? within(lexical, target) || within(lexical, named) : within(real, target));
    };
    for (const auto& [other, folder] : otherSites) {
        if (uses(folder)) {
            check.site = other;
            return outcome(SiteFolderCheck::Shared);
        }
    }
    for (const auto& [other, folder] : scanned) {
        if (other.compare(host, Qt::CaseInsensitive) != 0 && uses(folder)) {
            check.site = other;
            return outcome(SiteFolderCheck::Shared);
        }
    }
    return outcome(SiteFolderCheck::Delete);
}

QList<std::pair<QString, QString>> scannedSites(const QString& siteDir, const QStringList& preferred,
                                                const QList<std::pair<QString, QString>>& listed)
{
    QList<std::pair<QString, QString>> out;
    const QString root = QDir::cleanPath(siteDir);
    for (const QString& name : QDir(root).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (!core::IsValidHostName(name))
            continue;
        // A listed site whose folder is there is served from the list; the scan leaves its name alone.
        const bool servedFromList = std::any_of(listed.begin(), listed.end(), [&](const auto& site) {
            return site.first == name && QFileInfo(site.second).isDir();
        });
        if (servedFromList)
            continue;
        QString folder = root + QLatin1Char('/') + name;
        for (const QString& item : preferred) {
            if (QFileInfo(folder + QLatin1Char('/') + item).isDir()) {
                folder += QLatin1Char('/') + item;
                break;
            }
        }
        out.append({name, folder});
    }
    return out;
}

} // namespace settings
