/*
 * Walks a folder tree depth first, tests full access to its files and folders and moves the
 * progress window along. CountFiles foretells the steps CheckAccessTree makes on an existing
 * folder: both take one per folder and one per file from the same two listings, so they must
 * change together. A refusal is logged and the walk goes on.
 */
#include "FileTree.h"

#include "core/Log.h"
#include "core/icUtils.h"
#include "general.h"
#include "windows/Progress.h"

#include <QDir>

namespace
{

QFileInfoList entries(const QString& folder, QDir::Filters kind)
{
    // Links are listed as they are and never followed, so a link to "/" does not walk the system.
    return QDir(folder).entryInfoList(kind | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                                      QDir::Name | QDir::IgnoreCase);
}

QFileInfoList filesOf(const QString& folder)
{
    // Everything that is not a real folder counts as a file, links to folders included.
    QFileInfoList out;
    for (const QFileInfo& fi : QDir(folder).entryInfoList(
             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
        // isDir() follows links, so without the isSymLink() test a link to a folder would be in
        // neither listing.
        if (fi.isSymLink() || !fi.isDir())
            out << fi;
    }
    return out;
}

} // namespace

int CountFiles(const QString& folder)
{
    if (!QFileInfo(folder).isDir())
        return 0;
    // The folder itself: with two files and one empty subfolder the result is 1 + 1 + 2 = 4.
    int n = 1;
    for (const QFileInfo& sub : entries(folder, QDir::Dirs))
        n += CountFiles(sub.filePath());
    return n + static_cast<int>(filesOf(folder).size());
}

void AdvanceStartupProgress()
{
    Progress::window().advance();
}

bool CheckAccessTree(const QString& folder)
{
    bool ok = true;
    for (const QFileInfo& sub : entries(folder, QDir::Dirs)) {
        if (!CheckAccessTree(sub.filePath()))
            ok = false;
    }
    for (const QFileInfo& file : filesOf(folder)) {
        AdvanceStartupProgress();
        if (!core::iccFile_Security::check(file.filePath(), core::iccFile_Security::FileAllAccess)) {
            core::logLine(QStringLiteral("Нет доступа к файлу ") + file.filePath());
            ok = false;
        }
    }
    AdvanceStartupProgress();
    if (!core::iccFile_Security::check(folder, core::iccFile_Security::FileAllAccess)) {
        core::logLine(QStringLiteral("Нет доступа к папке ") + folder);
        ok = false;
    }
    return ok;
}
