#pragma once

// Where the tray menu opens: beside the icon, never over it, so that a second click, the usual way to
// close a tray menu, lands on the icon and not on an entry.

#include <QPoint>
#include <QRect>
#include <QSize>

class QMenu;
class QSystemTrayIcon;

namespace traymenu
{

// The top-left corner for a menu of the given size beside the icon (screen coordinates; screen is the
// area the menu may use). Below or above the icon, away from the nearer of the top and bottom edges,
// else on the other of the two; right or left of it first when the icon sits at the left or right edge
// away from the corners (a vertical panel). A side is taken only when the whole menu fits there; when
// none does, the side with the most room. Along its side the menu starts at the icon and stays on the
// screen.
QPoint menuBesideIcon(const QRect& icon, const QSize& menu, const QRect& screen);

// Every submenu below root opens on the side its parent menu opened to, away from the screen's edge (the
// root's side: the one with more room beside it); on the other side only when it does not fit there.
// Qt places each level on its own: a level that found room right of a parent opened leftwards covered
// the menu before it.
void openSubmenusAwayFromTheEdge(QMenu* root);

// Pops the menu up beside the tray icon, at the pointer when the tray host does not tell where the
// icon is.
void popUpBesideIcon(QMenu* menu, const QSystemTrayIcon* icon);

} // namespace traymenu
