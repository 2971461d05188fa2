#pragma once

#include <QList>
#include <QString>

// The number of entries of a folder tree: 0 for a missing folder, else 1 for the folder itself plus
// its files and the counts of its sub-folders. The progress of a tree walk runs to this maximum.
int CountFiles(const QString& folder);

// True when the current user has full access to folder and everything below it. Every entry without
// access is logged (the walk never stops at the first); each file and the folder itself advance the
// progress window by one.
bool CheckAccessTree(const QString& folder);

// One step of the start-up's progress window (the bar, and the taskbar progress with it), then the
// pending events.
void AdvanceStartupProgress();

// A link that CopyTreeToTemp made: where it lies in the copy, and the link it copies.
struct CopiedLink {
    QString copy;
    QString source;
};

// Copies folder with everything below it to the same place below copyDir (folder lies below rootDir):
// sub-folders first, then the folder, then its files; links are copied as links, and each one made is
// added to *links when links is given. Copies lose the read-only state the medium gave them. Each folder
// and file advances the progress window by one, the entries CountFiles counts. A missing folder is no
// error. False at the first folder or file that could not be made, with the entry and the cause in *error.
bool CopyTreeToTemp(const QString& folder, const QString& rootDir, const QString& copyDir, QString* error,
                    QList<CopiedLink>* links = nullptr);
