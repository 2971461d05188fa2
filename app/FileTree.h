#pragma once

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
