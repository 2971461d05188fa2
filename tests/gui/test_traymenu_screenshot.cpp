// The drawn images and the open menu as pictures: every fixed image renders, the tray's three states
// differ at a glance, and the open menu, whose entries can be read, is saved as a PNG artifact for a
// person to look at.

#include "MenuChecks.h"
#include "TrayMenuFixture.h"
#include "traymenu/MenuImages.h"
#include "traymenu/MenuLayout.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

namespace
{

QString artifact(const QString& name)
{
    const QString dir = QStringLiteral(TAVRIX_BINARY_DIR "/artifacts");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

// Mean colour of the opaque pixels, and how many there are.
std::pair<QColor, int> inkOf(const QIcon& icon)
{
    const QImage img = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    double r = 0, g = 0, b = 0;
    int n = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.alpha() < 128)
                continue;
            r += c.red();
            g += c.green();
            b += c.blue();
            ++n;
        }
    }
    if (n == 0)
        return {QColor(), 0};
    return {QColor(int(r / n), int(g / n), int(b / n)), n};
}

} // namespace

TEST(TrayMenuImages, EveryFixedImageRendersAndTheTrayStatesDifferInHue)
{
    const QList<QIcon>& images = traymenu::fixedImages();
    ASSERT_EQ(images.size(), traymenu::kFixedImageCount);
    for (int i = 0; i < images.size(); ++i)
        EXPECT_GT(inkOf(images[i]).second, 20) << "image " << i << " is (nearly) blank at 16 px";

    // Stopped, busy, running: hues at least 40 degrees apart, so colour alone tells them apart.
    int hue[3];
    for (int i = 0; i < 3; ++i)
        hue[i] = inkOf(images[i]).first.hsvHue();
    for (int i = 0; i < 3; ++i) {
        for (int j = i + 1; j < 3; ++j) {
            const int d = std::abs(hue[i] - hue[j]);
            EXPECT_GE(std::min(d, 360 - d), 40) << i << " vs " << j;
        }
    }

    // A sheet of all the images at 16 px on a light and a dark menu, and four times larger.
    QImage sheet(20 * 10 + 10 + 68 * 10, 7 * 72, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    p.fillRect(0, sheet.height() / 2, 210, sheet.height() / 2, QColor(0x2d, 0x2d, 0x30));
    for (int i = 0; i < images.size(); ++i) {
        const int col = i % 10, row = i / 10;
        p.drawPixmap(5 + col * 20, 5 + row * 20, images[i].pixmap(16, 16));
        p.drawPixmap(5 + col * 20, sheet.height() / 2 + 5 + row * 20, images[i].pixmap(16, 16));
        p.drawPixmap(220 + col * 68, 4 + row * 72, images[i].pixmap(64, 64));
        p.drawText(220 + col * 68, 4 + row * 72 + 12, QString::number(i));
    }
    p.end();
    EXPECT_TRUE(sheet.save(artifact(QStringLiteral("menu-images.png"))));
}

TEST(TrayMenuImages, OpenMenuScreenshot)
{
    traytest::MenuPanel p;
    p.tree.tree.write("userdata/profiles/Work.ini", "[main]\n");
    p.tree.tree.write("modules/system/setup-0.sh", "#!/bin/sh\n");
    p.sites({{"localhost", "localhost"}, {"www.shop.test", "shop/www"}, {"shop.test", "shop/main"}});
    p.set("hdomains", "1");
    QMenu* menu = p.rebuild();
    traymenu::setRunningEntriesEnabled(menu, true); // as while the servers run

    menu->popup(QPoint(0, 0));
    QMenu* group = menu->actions().at(5)->menu();
    QMenu* tools = traymenu::toolsMenu(menu);
    ASSERT_NE(group, nullptr);
    ASSERT_NE(tools, nullptr);
    QMenu* profiles = tools->actions().at(traymenu::separatorPosition(tools, 1) + 1)->menu();
    ASSERT_NE(profiles, nullptr);
    const QImage all = traytest::menusSideBySide({menu, group, tools, profiles});
    ASSERT_FALSE(all.isNull());
    for (const QMenu* m : {menu, group, tools, profiles})
        menucheck::expectEntriesReadable(m);
    EXPECT_TRUE(all.save(artifact(QStringLiteral("traymenu.png"))));
    for (QMenu* m : {profiles, tools, group, menu})
        m->hide();
}
