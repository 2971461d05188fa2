// Site groups whose entries are made when the group is first opened: with a thousand sites the menu a
// user walks through (texts, order, submenus, enabled states, images, what each site entry opens) is
// the one the plain build makes, after one rebuild and after another over it; and what changed on disk
// before a rebuild shows in the groups opened after it. The sites submenu, when the sites are not at the
// root, makes its entries the same way, from the site tables its rebuild saw.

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
                ASSERT_EQ(siteItems.size(), 1);
                QMenu* sites = siteItems[0]->menu();
                ASSERT_NE(sites, nullptr);
                EXPECT_TRUE(sites->actions().isEmpty()) << "the sites submenu's entries are made on opening";
                // Opened the way a user opens it.
                sites->popup(QPoint(0, 0));
                QCoreApplication::processEvents();
                siteItems = sites->actions();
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
        for (const char* hdomains : {"1", "0"}) { // the sites at the root, or in their submenu
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(std::string("hdomains=") + hdomains);
            MenuPanel p;
            p.sites({{"www.a.test", "www"}, {"a.test", "a"}});
            p.set("hdomains", hdomains);
            saveIcon(p.tree.tree.file("domains/a/favicon.ico"), Qt::red);
            QMenu* menu = p.rebuild();
            // The site's entry: at the root after the server entries, or first in the sites submenu, opened.
            const auto siteItem = [&]() -> QAction* {
                QAction* item = menu->actions()[4];
                if (QLatin1String(hdomains) == "1")
                    return item;
                EXPECT_EQ(item->text(), p.text("sv4"));
                return item->menu() ? opened(item->menu())->actions().value(0) : nullptr;
            };
            ASSERT_NE(siteItem(), nullptr);
            ASSERT_NE(siteItem()->menu(), nullptr);
            const QPointer<QMenu> before = opened(siteItem()->menu());
            ASSERT_EQ(before->actions().size(), 2);
            EXPECT_EQ(imageText(p.f, before->actions()[1]).toStdString(), iconText(Qt::red).toStdString());

            c.change(p);
            p.rebuild();
            QAction* entry = siteItem();
            ASSERT_NE(entry, nullptr);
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
}

namespace
{

// The sites submenu (sites not at the root) of a rebuilt menu, and its entries' captions with what
// each shows, a group's entries indented below it.
QMenu* sitesSubmenu(traytest::MenuPanel& p)
{
    const QList<QAction*> items = p.root();
    return items.size() > 4 && items[4]->text() == p.text("sv4") ? items[4]->menu() : nullptr;
}

QStringList sitesShown(traytest::MenuPanel& p, QMenu* sites)
{
    QStringList out;
    for (QAction* item : sites->actions()) {
        out << item->text() + QStringLiteral(" | ") + imageText(p.f, item);
        if (QMenu* group = item->menu()) {
            for (QAction* inner : opened(group)->actions())
                out << QStringLiteral("    ") + inner->text() + QStringLiteral(" | ") + imageText(p.f, inner);
        }
    }
    return out;
}

// Two names of one site and a site of its own, each main name with its favicon.
void twoSites(traytest::MenuPanel& p)
{
    p.sites({{"www.a.test", "www"}, {"a.test", "a"}, {"b.test", "b"}});
    p.set("hdomains", "0");
    p.set("sbrowser", "0");
    p.set("httpport", "8080");
    saveIcon(p.tree.tree.file("domains/a/favicon.ico"), Qt::red);
    saveIcon(p.tree.tree.file("domains/b/favicon.ico"), Qt::green);
}

const QStringList twoSitesShown = {" a.test | image 11", "     www.a.test | image 12",
                                   "     a.test | " + iconText(Qt::red), " b.test | " + iconText(Qt::green)};

} // namespace

TEST(TrayMenuSiteGroups, TheSitesSubmenuShowsTheTablesOfItsRebuild)
{
    // What may change between the rebuild and the first opening, the menu itself staying as it is.
    struct Case {
        const char* name;
        std::function<void(traytest::MenuPanel&)> change;
    };
    const Case cases[] = {
        {"nothing", [](traytest::MenuPanel&) {}},
        {"site tables rebuilt from another list",
         [](traytest::MenuPanel& p) {
             p.tree.tree.mkdir("domains/c");
             saveIcon(p.tree.tree.file("domains/c/favicon.ico"), Qt::blue);
             p.tree.tree.write("userdata/profiles/Default_domains.txt", "c.test;/c\nb.test;/c\n");
             p.f.BuildDomainLists();
             ASSERT_TRUE(p.f.dm1.keys().contains("c.test"));
             ASSERT_FALSE(p.f.dm1.keys().contains("a.test"));
         }},
        {"site tables emptied",
         [](traytest::MenuPanel& p) {
             p.tree.tree.write("userdata/profiles/Default_domains.txt", "");
             EXPECT_EQ(p.f.BuildDomainLists(), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        traytest::MenuPanel p;
        twoSites(p);
        p.rebuild();
        QMenu* sites = sitesSubmenu(p);
        ASSERT_NE(sites, nullptr);
        EXPECT_TRUE(sites->actions().isEmpty()) << "nothing made before it is opened";
        c.change(p);
        sites->popup(QPoint(0, 0));
        QCoreApplication::processEvents();
        EXPECT_EQ(sitesShown(p, sites).join('\n').toStdString(), twoSitesShown.join('\n').toStdString());
        opened(sites);
        EXPECT_EQ(sites->actions().size(), 2) << "opened again, the entries are not made twice";
        sites->hide();
    }
}

TEST(TrayMenuSiteGroups, ARebuildWhileTheSitesSubmenuIsOpenLeavesItUntilControlIsBack)
{
    ShellPanel p;
    twoSites(p);
    p.rebuild();
    const QPointer<QMenu> sites = sitesSubmenu(p);
    ASSERT_FALSE(sites.isNull());
    sites->popup(QPoint(0, 0));
    QCoreApplication::processEvents();
    ASSERT_EQ(sites->actions().size(), 2);
    const QPointer<QMenu> group = sites->actions()[0]->menu();
    ASSERT_FALSE(group.isNull());
    group->popup(QPoint(100, 0));
    QCoreApplication::processEvents();
    ASSERT_EQ(group->actions().size(), 2);

    // A click on a site, and a rebuild (a handler queued before it asked for one) before the click's
    // handler runs: the entry is still there for it, and the open menus stay as they were.
    const QPointer<QAction> site = sites->actions()[1];
    site->trigger();
    p.rebuild();
    ASSERT_FALSE(site.isNull());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(p.take(), QList<shelltest::Call>{shelltest::url("http://b.test:8080")});
    ASSERT_FALSE(sites.isNull());
    EXPECT_EQ(sites->actions().size(), 2);
    EXPECT_EQ(group->actions().size(), 2);

    // The new sites submenu opened before the old menus are gone (they were closed meanwhile): it makes
    // its own entries and takes up no menu about to go.
    sites->hide();
    group->hide();
    QMenu* fresh = sitesSubmenu(p);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, sites.data());
    EXPECT_TRUE(fresh->actions().isEmpty());
    opened(fresh);
    ShellPanel::flushDeletes();
    EXPECT_TRUE(sites.isNull()) << "the old sites submenu goes as a whole";
    EXPECT_TRUE(group.isNull()) << "the group open during the rebuild goes";
    EXPECT_TRUE(site.isNull());
    EXPECT_EQ(sitesShown(p, fresh).join('\n').toStdString(), twoSitesShown.join('\n').toStdString());
    // A group entry inside it opens its site as well.
    QAction* inner = opened(fresh->actions()[0]->menu())->actions()[0];
    inner->trigger();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(p.take(), QList<shelltest::Call>{shelltest::url("http://www.a.test:8080")});
}
