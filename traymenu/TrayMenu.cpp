// The tray: the menu rebuild, the click that opens the menu, and the icon refresher.
#include "MenuRebuild.h"
#include "TrayClick.h"
#include "app/general.h"
#include "platform/Guard.h"

#include <QMenu>
#include <QTimer>

#include <utility>

namespace
{

// Ends a rebuild however it ends: the flags go down and what waited for it is posted to the event loop,
// so it runs after the rebuild's own caller has switched its entries, never inside it.
struct RebuildEnd {
    TForm4& f;
    ~RebuildEnd()
    {
        f.MenuRebuilding = false;
        f.MenuRebuildAgain = false;
        const QList<std::function<void()>> waiting = std::exchange(f.AfterMenuRebuild, {});
        for (const std::function<void()>& action : waiting)
            QTimer::singleShot(0, &f, [action] { platform::guard(action); });
    }
};

} // namespace

void TForm4::PopupMenu1Popup(QObject* Sender)
{
    // Asked for by a handler that runs inside a rebuild's waits: a nested rebuild would delete the entries
    // the running one is still filling, so the running one builds once more when it has finished, from
    // the settings and tables as they are then.
    if (MenuRebuilding) {
        MenuRebuildAgain = true;
        return;
    }
    auto* menu = qobject_cast<QMenu*>(Sender);
    MenuRebuilding = true;
    const RebuildEnd end{*this};
    do {
        MenuRebuildAgain = false;
        traymenu::MenuRebuild(*this, menu ? menu : PopupMenu1).run();
    } while (MenuRebuildAgain);
}

void TForm4::QueueBehindMenuRebuild(std::function<void()> action)
{
    if (!MenuRebuilding) {
        action();
        return;
    }
    AfterMenuRebuild << std::move(action);
}

void TForm4::TrayIcon1MouseUp(QObject*)
{
    // A second click on the icon while the menu is open never comes here: the open menu holds the pointer,
    // and the press that lands outside it closes it.
    // While the busy image shows the menu's entries are being switched, and while a rebuild runs the menu
    // is half built: it stays closed.
    if (TrayImageIndex == stBusy || MenuRebuilding)
        return;
    traymenu::popUpBesideIcon(PopupMenu1, TrayIcon1);
}

void TForm4::Timer3Timer(QObject*)
{
    SetTrayImage(ServerState);
}
