// Site groups whose entries are made when the group is first opened: with a thousand sites the menu a
// user walks through (texts, order, submenus, enabled states, images, what each site entry opens) is
// the one the plain build makes, after one rebuild and after another over it; and what changed on disk
// before a rebuild shows in the groups opened after it.

#include "ShellFixture.h"
#include "traymenu/MenuLayout.h"
#include "traymenu/MenuRebuild.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>

#include <functional>

#include <gtest/gtest.h>

using shelltest::ShellPanel;
using traytest::imageOf;
using traytest::opened;

namespace
{

QString imageText(const TForm4& f, const QAction* item)
{
    if (item->icon().isNull())
        return item->data().isValid() ? QStringLiteral("no icon, image %1").arg(imageOf(item)) : QStringLiteral("-");
    const int image = imageOf(item);
    if (image >= 0 && image < 61)
        return QStringLiteral("image %1").arg(image);
    // An appended icon: what it shows, and whether the image list holds it where the entry says.
    const bool listed =
        image >= 0 && image < f.ImageList1.size() && f.ImageList1.at(image).cacheKey() == item->icon().cacheKey();
    return QStringLiteral("icon %1%2")
        .arg(item->icon().pixmap(16, 16).toImage().pixelColor(8, 8).name(QColor::HexArgb),
             listed ? QString() : QStringLiteral(" (not in the image list)"));
}

// The menu as lines, submenus opened and indented; the site entries (sites true) are clicked, and the
// line says what each handed to the desktop.
void describe(ShellPanel& p, QMenu* menu, bool sites, const QString& indent, QStringList& out)
{
    const QList<QAction*> items = menu->actions();
    const int second = traymenu::separatorPosition(menu, 2);
    for (int i = 0; i < items.size(); ++i) {
        QAction* item = items[i];
        if (item->isSeparator()) {
            out << indent + QStringLiteral("----");
            continue;
        }
        // At the root the sites lie between the first two separators (when they are shown there).
        const bool site = sites || (indent.isEmpty() && i > traymenu::separatorPosition(menu, 1) && i < second &&
                                    item->text() != p.text("sv4"));
        const bool siteSubmenu = indent.isEmpty() && item->text() == p.text("sv4");
        QString line = indent + item->text() + (item->isEnabled() ? QString() : QStringLiteral(" [off]")) +
                       QStringLiteral(" | ") + imageText(p.f, item);
        if (QMenu* sub = item->menu()) {
            out << line + QStringLiteral(" >");
            describe(p, opened(sub), site || siteSubmenu, indent + QStringLiteral("    "), out);
            continue;
        }
        if (site) {
            item->trigger();
            QCoreApplication::sendPostedEvents();
            for (const shelltest::Call& c : p.take())
                line += QStringLiteral(" | opens ") + c.kind + QLatin1Char(' ') + c.target;
        }
        out << line;
    }
}

QStringList described(ShellPanel& p, QMenu* menu)
{
    QStringList out;
    describe(p, menu, false, QString(), out);
    return out;
}

void saveIcon(const QString& path, const QColor& colour)
{
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(colour);
    ASSERT_TRUE(img.save(path, "ICO"));
}

// A thousand listed names: groups of two and of three, single sites, international names, names whose
// folder is missing; favicons that load (each its own colour), that do not, folders of that name and
// none at all. Returns how many names have their folder.
int thousandSites(ShellPanel& p)
{
    const testsupport::TempTree& t = p.tree.tree;
    QByteArray list;
    int listed = 0;
    int shown = 0;
    auto site = [&](const QString& host, const QString& folder, int k) {
        ++listed;
        list += (host + QStringLiteral(";/") + folder + QLatin1Char('\n')).toUtf8();
        if (k % 41 == 40)
            return; // its folder is missing
        ++shown;
        t.mkdir(QStringLiteral("domains/") + folder);
        const QString favicon = t.file(QStringLiteral("domains/") + folder + QStringLiteral("/favicon.ico"));
        switch (k % 7) {
        case 0:
        case 3:
            saveIcon(favicon, QColor::fromHsv((k * 37) % 360, 255, 255));
            break;
        case 5:
            t.write(QStringLiteral("domains/") + folder + QStringLiteral("/favicon.ico"), "not an icon");
            break;
        case 6:
            t.mkdir(QStringLiteral("domains/") + folder + QStringLiteral("/favicon.ico"));
            break;
        default:
            break;
        }
    };
    for (int k = 0; listed < 1000; ++k) {
        const QString name =
            k % 13 == 4 ? QStringLiteral("xn--mnchen%1-3ya.test").arg(k) : QStringLiteral("site%1.test").arg(k);
        site(QStringLiteral("www.") + name, QStringLiteral("w%1").arg(k), k);
        if (k % 5 != 2)
            site(name, QStringLiteral("m%1").arg(k), k + 1);
        if (k % 6 == 1)
            site(QStringLiteral("shop.") + name, QStringLiteral("s%1").arg(k), k + 2);
    }
    t.write(QStringLiteral("userdata/profiles/Default_domains.txt"), list);
    p.set("crdomain", "1");
    return shown;
}

QString iconText(const QColor& colour)
{
    return QStringLiteral("icon ") + colour.name(QColor::HexArgb);
}

} // namespace

TEST(TrayMenuSiteGroups, AThousandSitesOpenAsThePlainBuildMadeThem)
{
    const struct {
        const char* name;
        const char* hdomains;
        const char* showswitch;
    } cases[] = {{"sites submenu", "0", "1"}, {"sites at the root", "1", "1"}, {"images off", "0", "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShellPanel p;
        const int shown = thousandSites(p);
        p.set("sbrowser", "0");
        p.set("httpport", "8080");
        p.set("hdomains", c.hdomains);
        p.set("showswitch", c.showswitch);

        QMenu plainMenu;
        traymenu::MenuRebuild(p.f, &plainMenu, traymenu::SiteEntries::AtOnce).run();
        const QStringList plain = described(p, &plainMenu);
        ASSERT_GT(plain.size(), 1000);
        ASSERT_EQ(p.f.DomainList.size(), shown);

        for (int round = 0; round < 2; ++round) { // the second rebuild over the first one's groups
            SCOPED_TRACE(round);
            QMenu* menu = p.rebuild();
            QList<QAction*> siteItems = menu->actions().mid(4, traymenu::separatorPosition(menu, 2) - 4);
            if (QLatin1String(c.hdomains) == "0") {
                ASSERT_NE(siteItems[0]->menu(), nullptr);
                siteItems = siteItems[0]->menu()->actions();
            }
            QList<QMenu*> groups;
            for (QAction* item : siteItems) {
                if (item->menu())
                    groups << item->menu();
            }
            ASSERT_GT(groups.size(), 200);
            if (round == 0) {
                for (QMenu* group : groups)
                    EXPECT_TRUE(group->actions().isEmpty()) << "made on opening";
            }
            // A few are opened the way a user opens them; the rest as they are about to show.
            for (QMenu* group : groups.mid(0, 3)) {
                group->popup(QPoint(0, 0));
                QCoreApplication::processEvents();
                EXPECT_FALSE(group->actions().isEmpty());
                group->hide();
            }
            const QStringList lazy = described(p, menu);
            ASSERT_EQ(lazy.size(), plain.size());
            for (int i = 0; i < lazy.size(); ++i)
                ASSERT_EQ(lazy[i].toStdString(), plain[i].toStdString()) << "line " << i;
            ShellPanel::flushDeletes();
        }
    }
}

TEST(TrayMenuSiteGroups, WhatChangedBeforeARebuildShowsInTheGroupsOpenedAfterIt)
{
    using traytest::MenuPanel;
    struct Case {
        const char* name;
        std::function<void(MenuPanel&)> change;
        QStringList group; // the group's entries after the change; none: no group any more
        QString image;     // what the main name's entry shows
        QString groupImage = QStringLiteral("image 11");
    };
    const Case cases[] = {
        {"favicon rewritten at once",
         [](MenuPanel& p) { saveIcon(p.tree.tree.file("domains/a/favicon.ico"), Qt::blue); },
         {" www.a.test", " a.test"},
         iconText(Qt::blue)},
        {"favicon removed",
         [](MenuPanel& p) { QFile::remove(p.tree.tree.file("domains/a/favicon.ico")); },
         {" www.a.test", " a.test"},
         "image 12"},
        {"favicon damaged",
         [](MenuPanel& p) { p.tree.tree.write("domains/a/favicon.ico", "not an icon"); },
         {" www.a.test", " a.test"},
         "image 12"},
        {"a name added to the list",
         [](MenuPanel& p) {
             p.tree.tree.mkdir("domains/shop");
             p.tree.tree.write("userdata/profiles/Default_domains.txt",
                               "www.a.test;/www\na.test;/a\nshop.a.test;/shop\n");
         },
         {" www.a.test", " a.test", " shop.a.test"},
         iconText(Qt::red)},
        {"images turned off", [](MenuPanel& p) { p.set("showswitch", "0"); }, {" www.a.test", " a.test"}, "-", "-"},
        {"the other name's folder removed",
         [](MenuPanel& p) { QDir(p.tree.tree.file("domains/www")).removeRecursively(); },
         {},
         iconText(Qt::red)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuPanel p;
        p.sites({{"www.a.test", "www"}, {"a.test", "a"}});
        p.set("hdomains", "1");
        saveIcon(p.tree.tree.file("domains/a/favicon.ico"), Qt::red);
        QMenu* menu = p.rebuild();
        ASSERT_NE(menu->actions()[4]->menu(), nullptr);
        const QPointer<QMenu> before = opened(menu->actions()[4]->menu());
        ASSERT_EQ(before->actions().size(), 2);
        EXPECT_EQ(imageText(p.f, before->actions()[1]).toStdString(), iconText(Qt::red).toStdString());

        c.change(p);
        p.rebuild();
        QAction* entry = menu->actions()[4];
        EXPECT_EQ(entry->text(), " a.test");
        if (c.group.isEmpty()) {
            EXPECT_EQ(entry->menu(), nullptr);
            EXPECT_EQ(imageText(p.f, entry).toStdString(), c.image.toStdString());
            MenuPanel::flushDeletes();
            EXPECT_TRUE(before.isNull()) << "a group menu no rebuild took up again is deleted";
            continue;
        }
        ASSERT_NE(entry->menu(), nullptr);
        EXPECT_EQ(imageText(p.f, entry).toStdString(), c.groupImage.toStdString());
        QMenu* after = opened(entry->menu());
        QStringList captions;
        for (const QAction* item : after->actions())
            captions << item->text();
        EXPECT_EQ(captions.join('|').toStdString(), c.group.join('|').toStdString());
        EXPECT_EQ(imageText(p.f, after->actions()[1]).toStdString(), c.image.toStdString());
        opened(after);
        EXPECT_EQ(after->actions().size(), c.group.size()) << "opened again, the entries are not made twice";
    }
}
