// The sites and links sections opened, as a picture for a person to look at and checked on the menus:
// a site with its own favicon, an international site and a group in the sites submenu; the links
// submenu with a category, links with fetched favicons, a folder, a file and the default image.

#include "MenuChecks.h"
#include "TrayMenuFixture.h"
#include "core/Text.h"
#include "traymenu/MenuLayout.h"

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

// A 16 px icon: a filled disc with a letter, so that each shows which file it came from.
void saveIcon(const QString& path, QColor colour, QChar letter)
{
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    p.drawEllipse(0, 0, 16, 16);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    p.drawText(icon.rect(), Qt::AlignCenter, QString(letter));
    p.end();
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(icon.save(path, "ICO"));
}

} // namespace

TEST(TrayMenuLinksImages, SitesAndLinksScreenshot)
{
    traytest::MenuPanel p;
    p.sites({{"shop.test", "shop"},
             {"xn--e1afmkfd.test", "primer"},
             {"www.xn--80aswg.xn--p1ai", "sajt/www"},
             {"xn--80aswg.xn--p1ai", "sajt/main"}});
    saveIcon(p.tree.tree.file("domains/shop/favicon.ico"), QColor(0x2e, 0x7d, 0x32), QLatin1Char('S'));
    const QString cache = QStringLiteral("userdata/iconcache/");
    saveIcon(p.tree.tree.file(cache + core::Md5Hex("https://docs.test/").toLower() + ".ico"), QColor(0x15, 0x65, 0xc0),
             QLatin1Char('D'));
    saveIcon(p.tree.tree.file(cache + core::Md5Hex("http://wiki.test/").toLower() + ".ico"), QColor(0xc6, 0x28, 0x28),
             QLatin1Char('W'));
    p.tree.tree.write(cache + core::Md5Hex("http://none.test/").toLower() + ".txt", "");
    p.tree.tree.write("notes.txt", "x\n");
    p.tree.tree.write("userdata/profiles/Default_links.txt", "\xEF\xBB\xBF"
                                                             "Docs;Work;https://docs.test/\n"
                                                             "Wiki;Work;http://wiki.test/\n"
                                                             "No icon;Work;http://none.test/\n"
                                                             "Sites folder;-;%realprogdir%/domains\n"
                                                             "Notes;-;%realprogdir%/notes.txt\n"
                                                             "R&D board;-;http://rd.test/\n");
    p.set("hdomains", "0");
    p.set("showfvr", "0");
    QMenu* menu = p.rebuild();
    traymenu::setRunningEntriesEnabled(menu, true); // as while the servers run

    ASSERT_NE(menu->actions().at(4)->menu(), nullptr);
    QMenu* sites = traytest::opened(menu->actions().at(4)->menu());
    QMenu* group = sites->actions().at(2)->menu();
    ASSERT_NE(group, nullptr);
    QMenu* links = traytest::findEntry(menu, p.text("sv116"))->menu();
    ASSERT_NE(links, nullptr);
    QMenu* work = links->actions().at(0)->menu();
    ASSERT_NE(work, nullptr);

    const QList<QMenu*> shown = {menu, sites, group, links, work};
    const QImage all = traytest::menusSideBySide(shown);
    ASSERT_FALSE(all.isNull());
    for (const QMenu* m : shown)
        menucheck::expectEntriesReadable(m);
    // Each entry shows its own picture: the site's favicon, the fetched ones, and no fetched one where
    // the cache marks the link as having none.
    const auto entry = [](const QMenu* m, const QString& text) {
        for (QAction* a : m->actions()) {
            if (menucheck::shownText(a).trimmed() == text)
                return a;
        }
        QStringList texts;
        for (QAction* a : m->actions())
            texts << a->text();
        ADD_FAILURE() << "no entry " << text.toStdString() << " among " << texts.join(" | ").toStdString();
        return static_cast<QAction*>(nullptr);
    };
    const QColor green(0x2e, 0x7d, 0x32), blue(0x15, 0x65, 0xc0), red(0xc6, 0x28, 0x28);
    if (QAction* a = entry(sites, QStringLiteral("shop.test"))) {
        EXPECT_GT(menucheck::pixelsNear(a->icon(), green), 40);
    }
    if (QAction* a = entry(work, QStringLiteral("Docs"))) {
        EXPECT_GT(menucheck::pixelsNear(a->icon(), blue), 40);
    }
    if (QAction* a = entry(work, QStringLiteral("Wiki"))) {
        EXPECT_GT(menucheck::pixelsNear(a->icon(), red), 40);
    }
    const auto picture = [](const QAction* a) { return a ? a->icon().pixmap(16, 16).toImage() : QImage(); };
    if (QAction* a = entry(work, QStringLiteral("No icon"))) {
        EXPECT_FALSE(a->icon().isNull());
        EXPECT_NE(picture(a), picture(entry(work, QStringLiteral("Docs"))));
        EXPECT_NE(picture(a), picture(entry(work, QStringLiteral("Wiki"))));
    }
    EXPECT_NE(entry(links, QStringLiteral("R&D board")), nullptr);
    EXPECT_TRUE(all.save(artifact(QStringLiteral("traymenu-links.png"))));
    for (qsizetype i = shown.size() - 1; i >= 0; --i)
        shown[i]->hide();
}
