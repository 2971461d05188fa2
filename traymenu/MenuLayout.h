#pragma once

// The tray menu's fixed positions, which the start, stop and failure steps switch: entry 0 starts,
// entries 1 up to the second separator run with the servers (restart, stop, sites or favourite
// links), and the tools submenu right after that separator begins with the web tools and the console,
// up to its own first separator.

#include <QList>

class QAction;
class QMenu;

namespace traymenu
{

// Position of the n-th separator (from 1) among the menu's entries, or -1.
int separatorPosition(const QMenu* menu, int n);

// The tools submenu: the entry right after the second root separator.
QMenu* toolsMenu(const QMenu* root);

// The entries enabled only while the servers run, in menu order.
QList<QAction*> runningStateEntries(const QMenu* root);

// Switches those entries; entry 0 (start) is switched by the callers on their own.
void setRunningEntriesEnabled(const QMenu* root, bool enabled);

} // namespace traymenu
