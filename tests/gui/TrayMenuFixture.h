#pragma once

// A panel on a copy of the default tree, settings loaded, no site unless a test lists some, for the
// tray menu tests. The search path holds only the programs a test puts there, so the desktop programs
// the menu looks for (a calculator, a terminal) are the test's, never the machine's.

#include "PanelTree.h"
#include "app/general.h"
#include "core/Globals.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace traytest
{

struct MenuPanel {
    testsupport::TempTree bin;
    QByteArray oldPath = qgetenv("PATH");
    paneltest::PanelTree tree;
    TForm4 f;

    MenuPanel()
    {
        qputenv("PATH", bin.path().toUtf8());
        // The menu's sites come from the profile's domain list alone (see sites()).
        tree.tree.write(QStringLiteral("userdata/profiles/Default_domains.txt"), QByteArray());
        paneltest::setIni(tree.tree, tree.profile(), QStringLiteral("crdomain"), QStringLiteral("1"));
        f.RootDir() = tree.root();
        f.ProfileName = QStringLiteral("Default");
        f.InstallKey = QStringLiteral("K");
        f.ChangeLang(&f);
        // The hosts-file probe looks at a file of the tree, never at the machine's own.
        set(QStringLiteral("hostsfile"), tree.tree.write(QStringLiteral("hosts"), "127.0.0.1 localhost\n"));
    }
    ~MenuPanel()
    {
        flushDeletes();
        core::globals() = core::Globals();
        qputenv("PATH", oldPath);
    }

    void set(const QString& key, const QString& value) { f.Settings().SetVar(key, value); }
    QString text(const QString& key) const { return core::globals().Settings.GetVar(key); }

    // Sites from the profile's domain list: host -> folder below the sites folder (created).
    void sites(const QList<std::pair<QString, QString>>& rows)
    {
        QByteArray list;
        for (const auto& [host, folder] : rows) {
            tree.tree.mkdir(QStringLiteral("domains/") + folder);
            list += (host + QStringLiteral(";/") + folder + QLatin1Char('\n')).toUtf8();
        }
        tree.tree.write(QStringLiteral("userdata/profiles/Default_domains.txt"), list);
        set(QStringLiteral("crdomain"), QStringLiteral("1"));
    }

    QMenu* rebuild()
    {
        f.PopupMenu1Popup(f.PopupMenu1);
        return f.PopupMenu1;
    }
    QList<QAction*> root() const { return f.PopupMenu1->actions(); }

    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

// The image number an entry shows, -1 for none.
inline int imageOf(const QAction* item)
{
    return item->data().isValid() ? item->data().toInt() : -1;
}

// Whether the rebuild bound a click handler (handlers are connected with the entry as their context).
// Asking unbinds it, so ask once per entry.
inline bool hasHandler(QAction* item)
{
    return QObject::disconnect(item, SIGNAL(triggered(bool)), item, nullptr);
}

// A submenu as a user finds it on opening it: a site group makes its entries the first time it is
// about to show.
inline QMenu* opened(QMenu* menu)
{
    emit menu->aboutToShow();
    return menu;
}

inline QAction* findEntry(const QMenu* menu, const QString& caption)
{
    for (QAction* item : menu->actions()) {
        if (item->text() == caption)
            return item;
    }
    return nullptr;
}

// Opens the menus side by side, as a user walking into the submenus sees them, and returns one picture
// of them all (a null image when one of them could not be grabbed).
inline QImage menusSideBySide(const QList<QMenu*>& menus)
{
    int x = 0;
    for (QMenu* m : menus) {
        m->popup(QPoint(x, 0));
        x += m->sizeHint().width();
    }
    QCoreApplication::processEvents();
    QList<QPixmap> shots;
    int width = 0, height = 0;
    for (QMenu* m : menus) {
        shots << m->grab();
        if (shots.last().isNull())
            return QImage();
        width += shots.last().width();
        height = std::max(height, shots.last().height());
    }
    QImage all(width, height, QImage::Format_ARGB32);
    all.fill(Qt::transparent);
    QPainter painter(&all);
    x = 0;
    for (const QPixmap& shot : shots) {
        painter.drawPixmap(x, 0, shot);
        x += shot.width();
    }
    return all;
}

} // namespace traytest
