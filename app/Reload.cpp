// The reload after a change of the settings or the profile: a new settings window, settings and language
// loaded again, the menu rebuilt, the windows that were open opened again and the servers started again
// when they had been running.
#include "general.h"

#include "platform/Guard.h"
#include "servers/StartFailure.h"
#include "settings/TForm7.h"
#include "windows/TForm10.h"
#include "windows/TForm13.h"
#include "windows/TForm5.h"
#include "windows/TForm8.h"
#include "windows/WindowPlaces.h"

#include <QMenu>
#include <QTabWidget>
#include <QTimer>

namespace
{

struct ReloadRequest {
    bool com5, com13, com10, com8, com7, kp;
    int act, left, top;
};

bool insideSettingsWindow(const QObject* sender)
{
    for (const QObject* o = sender; o != nullptr; o = o->parent()) {
        if (Form7 != nullptr && o == Form7)
            return true;
    }
    return false;
}

QList<QWidget*> secondaryWindows()
{
    return {Form5, Form13, Form10, Form8, Form7};
}

void bringBack(QWidget* window)
{
    if (window == nullptr)
        return;
    windowplaces::restorePlace(window);
    window->show();
    window->raise();
    window->activateWindow();
}

// Steps up to the re-opened windows; an error among them leaves the panel stopped rather than busy (busy, the
// tray menu would never open again), and reaches the caller.
void rebuildAndReopen(TForm4& f, const ReloadRequest& r)
{
    try {
        if (f.RenewSettingsWindow)
            f.RenewSettingsWindow();
        f.ChangeLang(&f);
        f.PopupMenu1Popup(f.PopupMenu1);
        if (Form7 != nullptr) {
            if (auto* pages = Form7->findChild<QTabWidget*>(QStringLiteral("PageControl1"));
                pages != nullptr && r.act >= 0 && r.act < pages->count())
                pages->setCurrentIndex(r.act);
        }
        if (r.com5)
            bringBack(Form5);
        if (r.com13)
            bringBack(Form13);
        if (r.com10)
            bringBack(Form10);
        if (r.com8) {
            windowplaces::restorePlace(Form8);
            f.openlogs(&f); // reloads the pages and brings the viewer to the front
        }
        if (r.com7 && Form7 != nullptr) {
            // Placed before it shows: the new window has no frame yet to tell a frame's place from its own.
            Form7->restorePlace(QPoint(r.left, r.top));
            f.MSettings(&f);
            bringBack(Form7);
        }
        windowplaces::restoreStacking(secondaryWindows());
    } catch (...) {
        f.ServerState = stStopped;
        f.SetTrayImage(stStopped);
        setStartButtonsEnabled(true, false);
        throw;
    }
}

void reloadNow(TForm4& f, const ReloadRequest& r)
{
    // The places noted as the windows were hidden serve this reload alone.
    struct Forget {
        ~Forget() { windowplaces::forget(); }
    } forget;
    rebuildAndReopen(f, r);
    f.ServerState = stStopped;
    if (r.kp) {
        setStartButtonsEnabled(false, false);
        f.MStart(&f);
        // The viewer shown again before the start showed the logs up to the stop: the start's lines too.
        if (r.com8 && Form8 != nullptr && Form8->isVisible()) {
            f.openlogs(&f);
            windowplaces::restoreStacking(secondaryWindows());
        }
        return;
    }
    setStartButtonsEnabled(true, false);
    f.SetTrayImage(f.ServerState);
}

} // namespace

void TForm4::ReloadFor(QObject* Sender, bool com5, bool com13, bool com10, bool com8, bool com7, bool kp, int act,
                       int left, int top)
{
    const ReloadRequest r{com5, com13, com10, com8, com7, kp, act, left, top};
    // The menu rebuild must not run inside a running one, whose half-built menu it would delete.
    auto reload = [this, r] { QueueBehindMenuRebuild([this, r] { reloadNow(*this, r); }); };
    if (insideSettingsWindow(Sender)) {
        // Called from one of the settings window's own handlers: the window is replaced once that handler
        // has returned.
        QTimer::singleShot(0, this, [reload] { platform::guard(reload); });
        return;
    }
    reload();
}
