// The tray: the menu rebuild, the click that opens the menu, and the icon refresher.
#include "MenuRebuild.h"
#include "app/general.h"

#include <QCursor>
#include <QMenu>

void TForm4::PopupMenu1Popup(QObject* Sender)
{
    // A nested rebuild would delete the entries the running one is still filling.
    if (MenuRebuilding)
        return;
    auto* menu = qobject_cast<QMenu*>(Sender);
    MenuRebuilding = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{MenuRebuilding};
    traymenu::MenuRebuild(*this, menu ? menu : PopupMenu1).run();
}

void TForm4::TrayIcon1MouseUp(QObject*)
{
    // While the busy image shows the menu's entries are being switched: it stays closed.
    if (TrayImageIndex == stBusy)
        return;
    PopupMenu1->popup(QCursor::pos());
}

void TForm4::Timer3Timer(QObject*)
{
    SetTrayImage(ServerState);
}
