#pragma once

// What a user reading an open menu needs, asserted on the widgets rather than on a picture.

#include <QAction>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>

#include <gtest/gtest.h>

namespace menucheck
{

// The text a menu entry shows: "&&" is a literal "&", a single "&" marks the mnemonic.
inline QString shownText(const QAction* a)
{
    QString text = a->text().section(QLatin1Char('\t'), 0, 0);
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// The open menu: every entry that is no separator lies inside it, has a text and is wider than that
// text.
inline void expectEntriesReadable(const QMenu* menu)
{
    SCOPED_TRACE(("menu \"" + menu->title() + "\"").toStdString());
    ASSERT_TRUE(menu->isVisible());
    const QFontMetrics metrics(menu->font());
    int entries = 0;
    for (QAction* a : menu->actions()) {
        if (!a->isVisible())
            continue;
        if (a->isSeparator())
            continue; // a separator the menu collapses has no place at all
        const QRect r = menu->actionGeometry(a);
        EXPECT_TRUE(!r.isEmpty() && menu->rect().contains(r))
            << a->text().toStdString() << " at " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height()
            << " in a menu of " << menu->width() << "x" << menu->height();
        ++entries;
        EXPECT_FALSE(shownText(a).trimmed().isEmpty()) << "an entry without a text";
        EXPECT_GT(r.width(), metrics.horizontalAdvance(shownText(a))) << a->text().toStdString();
    }
    EXPECT_GT(entries, 0);
}

// How many of the icon's pixels at 16 px are close to colour (each channel within 40).
inline int pixelsNear(const QIcon& icon, const QColor& colour)
{
    const QImage img = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.alpha() > 200 && std::abs(c.red() - colour.red()) <= 40 &&
                std::abs(c.green() - colour.green()) <= 40 && std::abs(c.blue() - colour.blue()) <= 40)
                ++n;
        }
    }
    return n;
}

} // namespace menucheck
