#include "TrayClick.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>

#include <algorithm>
#include <array>

namespace traymenu
{

namespace
{

enum Side { Below, Above, Right, Left };

Side opposite(Side s)
{
    switch (s) {
    case Below:
        return Above;
    case Above:
        return Below;
    case Right:
        return Left;
    case Left:
        break;
    }
    return Right;
}

// The start of a stretch of the given size that begins at start if it can and stays within lo..hi.
int along(int start, int size, int lo, int hi)
{
    return std::max(lo, std::min(start, hi - size + 1));
}

} // namespace

QPoint menuBesideIcon(const QRect& icon, const QSize& menu, const QRect& screen)
{
    const int toTop = icon.top() - screen.top();
    const int toBottom = screen.bottom() - icon.bottom();
    const int toLeft = icon.left() - screen.left();
    const int toRight = screen.right() - icon.right();
    const Side vertical = toTop <= toBottom ? Below : Above;
    const Side horizontal = toLeft <= toRight ? Right : Left;
    const bool verticalPanel = std::min(toLeft, toRight) <= icon.width() && std::min(toTop, toBottom) > icon.height();
    const std::array<Side, 4> order = verticalPanel
                                          ? std::array{horizontal, opposite(horizontal), vertical, opposite(vertical)}
                                          : std::array{vertical, opposite(vertical), horizontal, opposite(horizontal)};
    const auto spare = [&](Side s) {
        switch (s) {
        case Below:
            return toBottom - menu.height();
        case Above:
            return toTop - menu.height();
        case Right:
            return toRight - menu.width();
        case Left:
            break;
        }
        return toLeft - menu.width();
    };
    Side side = order[0];
    const auto fits = std::find_if(order.begin(), order.end(), [&](Side s) { return spare(s) >= 0; });
    if (fits != order.end())
        side = *fits;
    else
        side = *std::max_element(order.begin(), order.end(), [&](Side a, Side b) { return spare(a) < spare(b); });

    const int x = along(icon.left(), menu.width(), screen.left(), screen.right());
    const int y = along(icon.top(), menu.height(), screen.top(), screen.bottom());
    switch (side) {
    case Below:
        return {x, icon.bottom() + 1};
    case Above:
        return {x, icon.top() - menu.height()};
    case Right:
        return {icon.right() + 1, y};
    case Left:
        break;
    }
    return {icon.left() - menu.width(), y};
}

void popUpBesideIcon(QMenu* menu, const QSystemTrayIcon* icon)
{
    const QRect at = icon ? icon->geometry() : QRect();
    if (at.isEmpty()) {
        menu->popup(QCursor::pos());
        return;
    }
    QScreen* screen = QGuiApplication::screenAt(at.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    menu->ensurePolished();
    menu->popup(menuBesideIcon(at, menu->sizeHint(), screen->availableGeometry()));
}

} // namespace traymenu
