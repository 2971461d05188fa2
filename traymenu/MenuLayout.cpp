#include "MenuLayout.h"

#include <QAction>
#include <QMenu>

namespace traymenu
{

int separatorPosition(const QMenu* menu, int n)
{
    const QList<QAction*> items = menu->actions();
    for (int i = 0; i < items.size(); ++i) {
        if (items.at(i)->isSeparator() && --n == 0)
            return i;
    }
    return -1;
}

QMenu* toolsMenu(const QMenu* root)
{
    const int second = separatorPosition(root, 2);
    const QList<QAction*> items = root->actions();
    return second >= 0 && second + 1 < items.size() ? items.at(second + 1)->menu() : nullptr;
}

QList<QAction*> runningStateEntries(const QMenu* root)
{
    QList<QAction*> out;
    const QList<QAction*> items = root->actions();
    const int second = separatorPosition(root, 2);
    for (int i = 1; i < second; ++i) {
        if (!items.at(i)->isSeparator())
            out << items.at(i);
    }
    if (const QMenu* tools = toolsMenu(root)) {
        for (QAction* item : tools->actions()) {
            if (item->isSeparator())
                break;
            out << item;
        }
    }
    return out;
}

void setRunningEntriesEnabled(const QMenu* root, bool enabled)
{
    for (QAction* item : runningStateEntries(root))
        item->setEnabled(enabled);
}

} // namespace traymenu
