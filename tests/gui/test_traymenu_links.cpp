// The profile's links in the tray menu: the links file read into LinkTargets and LinkCategories, the
// three places of the link entries (favourites, root, links submenu), their images (folder, the icon
// of the file or program a link starts, the fetched favicon, the default), and the "xn--" sites shown
// in their Unicode form.

#include "ShellFixture.h"
#include "TrayMenuFixture.h"
#include "core/IniFile.h"
#include "core/Profiles.h"
#include "core/Text.h"
#include "traymenu/LinkSections.h"
#include "traymenu/MenuLayout.h"

#include <QFile>
#include <QImage>
#include <QScreen>

#include <gtest/gtest.h>

using traytest::findEntry;
using traytest::imageOf;
using traytest::MenuPanel;

namespace
{

const QString kLinks = QStringLiteral("userdata/profiles/Default_links.txt");

void writeLinks(MenuPanel& p, const QByteArray& text)
{
    p.tree.tree.write(kLinks, "\xEF\xBB\xBF" + text);
}

// Two categories given out of order, two links without one.
void someLinks(MenuPanel& p)
{
    writeLinks(p, "Docs;work;http://docs.test/\n"
                  "Mail;-;mailto:me@x.test\n"
                  "Board;Admin;http://board.test/\n"
                  "News;-;http://news.test/\n"
                  "Wiki;work;http://wiki.test/\n");
}

QStringList captions(const QMenu* menu)
{
    QStringList out;
    for (const QAction* item : menu->actions())
        out << (item->isSeparator() ? QStringLiteral("-") : item->text());
    return out;
}

QStringList captions(const QList<QAction*>& items)
{
    QStringList out;
    for (const QAction* item : items)
        out << (item->isSeparator() ? QStringLiteral("-") : item->text());
    return out;
}

void iconFile(MenuPanel& p, const QString& rel, QColor colour)
{
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(colour);
    const QString path = p.tree.tree.file(rel);
    QDir().mkpath(QFileInfo(path).path());
    EXPECT_TRUE(icon.save(path, "ICO"));
}

QColor centreOf(const QAction* item)
{
    return item->icon().pixmap(16, 16).toImage().pixelColor(8, 8);
}

} // namespace

TEST(TrayMenuLinks, LinksFileGivesTheMaps)
{
    MenuPanel p;
    p.set("httpport", "8080");
    p.set("allow", "1"); // "%allow%" then stands for nothing
    writeLinks(p, "\"Docs\";\"Work\";\"http://docs.test/\"\n"
                  "\r\n"
                  "   \n"
                  "\"Say \"\"hi\"\"\";Work;http://hi.test/\n"
                  "R&D;A&B;http://rd.test/\n"
                  "Local;-;http://localhost:%httpport%/\n"
                  "Trailing ;-;http://t.test/\n"
                  "Stray;-;http://stray.test/x\"\n"
                  "Pair;-;http://p.test/?q=a\"\"b\n"
                  "two;fields\n"
                  "empty;\"\";middle\n"
                  "quote;\";alone\n"
                  "nothing;-;%allow%\n"
                  "Docs;beta;http://docs2.test/\n"
                  "four;fields;a;b\n");
    p.rebuild();
    const core::TAssocArray& t = p.f.LinkTargets;
    EXPECT_EQ(t.keys(), (QStringList{"Docs", "Say \"hi\"", "R&&D", "Local", "Trailing", "Stray", "Pair"}));
    EXPECT_EQ(t.GetVar("Docs"), "http://docs2.test/") << "a later row with the same title replaces the target";
    EXPECT_EQ(t.GetVar("Local"), "http://localhost:8080/");
    // A field typed without an opening quote still loses a closing one, and a doubled quote is one.
    EXPECT_EQ(t.GetVar("Stray"), "http://stray.test/x");
    EXPECT_EQ(t.GetVar("Pair"), "http://p.test/?q=a\"b");

    const core::TAssocArray& c = p.f.LinkCategories;
    EXPECT_EQ(c.GetVar("Work"), "Docs;Say \"hi\"");
    EXPECT_EQ(c.GetVar("A&&B"), "R&&D");
    EXPECT_EQ(c.GetVar("-"), "Local;Trailing;Stray;Pair");
    EXPECT_EQ(c.GetVar("beta"), "Docs");
    EXPECT_EQ(c.GetVar("linkscats"), "-;A&&B;beta;Work") << "sorted ignoring case";
}

TEST(TrayMenuLinks, EntryFindsItsTargetByItsCaption)
{
    // The entry shows one "&", and blanks after a title do not lose the link.
    shelltest::ShellPanel s;
    writeLinks(s, "R&D;-;http://rd.test/\nTrailing ;-;http://t.test/\nStray;-;http://x.test/\"\n");
    s.set("showfvr", "1");
    s.rebuild();
    for (const char* caption : {" R&&D", " Trailing", " Stray"}) {
        QAction* item = findEntry(s.f.PopupMenu1, caption);
        ASSERT_NE(item, nullptr) << caption;
        item->trigger();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(s.take(), (QList<shelltest::Call>{shelltest::url("http://rd.test/"), shelltest::url("http://t.test/"),
                                                shelltest::url("http://x.test/")}));
}

TEST(TrayMenuLinks, NoLinksFileNoLinks)
{
    for (const char* showfvr : {"0", "1"}) {
        SCOPED_TRACE(showfvr);
        MenuPanel p;
        p.set("showfvr", showfvr);
        QFile::remove(p.tree.tree.file(kLinks));
        QMenu* menu = p.rebuild();
        EXPECT_EQ(p.f.LinkTargets.Length(), 0);
        EXPECT_EQ(p.f.LinkCategories.keys(), QStringList{"linkscats"});
        EXPECT_EQ(p.f.LinkCategories.GetVar("linkscats"), "");
        EXPECT_EQ(findEntry(menu, p.text("sv116")), nullptr) << "no empty links submenu";
        // The tail follows the tools (and programs) directly.
        const QList<QAction*> items = menu->actions();
        EXPECT_EQ(items[items.size() - 6]->text(), p.text("sv253"));
    }
}

TEST(TrayMenuLinks, ThreePlaces)
{
    struct Case {
        const char* name;
        const char* favorite;
        const char* showfvr;
    } cases[] = {{"favourites", "1", "0"}, {"root", "0", "1"}, {"submenu", "0", "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuPanel p;
        p.sites({{"shop.test", "shop"}});
        p.set("hdomains", "1");
        p.set("favorite", c.favorite);
        p.set("showfvr", c.showfvr);
        someLinks(p);
        QMenu* menu = p.rebuild();
        const QList<QAction*> items = menu->actions();
        const int second = traymenu::separatorPosition(menu, 2);
        const int tail = items.indexOf(findEntry(menu, p.text("sv253"))) - 1;
        const QStringList placed = {" Admin", " work", " Mail", " News"};

        if (QLatin1String(c.favorite) == "1") {
            // In the sites' place, off until the servers run; no site entry beside them.
            ASSERT_EQ(captions(items.mid(4, second - 4)), placed);
            EXPECT_EQ(imageOf(items[4]), 11);
            EXPECT_EQ(imageOf(items[6]), 12);
            for (int i = 4; i < second; ++i)
                EXPECT_FALSE(items[i]->isEnabled()) << i;
            EXPECT_TRUE(items[5]->menu()->actions()[0]->isEnabled());
            EXPECT_EQ(p.f.DomainList, QStringList{"shop.test"});
            EXPECT_EQ(traymenu::runningStateEntries(menu).mid(2, 4), items.mid(4, 4));
            EXPECT_EQ(findEntry(menu, p.text("sv116")), nullptr);
            continue;
        }
        EXPECT_EQ(items[4]->text(), " shop.test");
        EXPECT_EQ(second, 5) << "the links stay out of the running-state entries";
        QList<QAction*> links = items.mid(tail - 4, 4);
        if (QLatin1String(c.showfvr) == "0") {
            QAction* sub = items[tail - 1];
            ASSERT_NE(sub->menu(), nullptr);
            EXPECT_EQ(sub->text(), p.text("sv116"));
            EXPECT_EQ(imageOf(sub), 32);
            ASSERT_EQ(captions(sub->menu()), (QStringList{" Admin", " work", "-", " Mail", " News"}));
            links = sub->menu()->actions();
            links.removeAt(2);
        }
        ASSERT_EQ(captions(links), placed);
        for (QAction* item : links)
            EXPECT_TRUE(item->isEnabled());
        EXPECT_EQ(imageOf(links[0]), 32);
        EXPECT_EQ(captions(links[1]->menu()), (QStringList{" Docs", " Wiki"}));
        EXPECT_EQ(imageOf(links[2]), 34);
        EXPECT_TRUE(traytest::hasHandler(links[2]));
        EXPECT_EQ(imageOf(links[1]->menu()->actions()[0]), 34);
    }
}

TEST(TrayMenuLinks, LinkImages)
{
    MenuPanel p;
    p.set("showfvr", "1");
    const QString program = p.tree.tree.write("tools/edit", "#!/bin/sh\n");
    p.tree.tree.write("notes.txt", "x\n");
    p.tree.tree.mkdir("domains");
    iconFile(p, "userdata/iconcache/" + core::Md5Hex("http://cached.test/").toLower() + ".ico", Qt::red);
    // A fetch that found nothing leaves the marker; a damaged file does not load.
    p.tree.tree.write("userdata/iconcache/" + core::Md5Hex("http://none.test/").toLower() + ".txt", "");
    p.tree.tree.write("userdata/iconcache/" + core::Md5Hex("http://broken.test/").toLower() + ".ico", "junk");
    // Even a folder's image gives way to a fetched icon of the same target.
    iconFile(p, "userdata/iconcache/" + core::Md5Hex(p.tree.root() + "/domains").toLower() + ".ico", Qt::blue);
    writeLinks(p, "cached;-;http://cached.test/\n"
                  "none;-;http://none.test/\n"
                  "broken;-;http://broken.test/\n"
                  "folder;-;%realprogdir%/userdata\n"
                  "file;-;%realprogdir%/notes.txt\n"
                  "program;-;%realprogdir%/tools/edit#--line 3\n"
                  "web with hash;-;http://x.test/#top\n"
                  "missing program;-;/no/such/program#x\n"
                  "three parts;-;" +
                      program.toUtf8() +
                      "#a#b\n"
                      "cached folder;-;%realprogdir%/domains\n"
                      "-;-;nothing\n");
    p.rebuild();
    ASSERT_EQ(p.f.LinkTargets.Length(), 11);
    auto item = [&](const char* title) {
        QAction* a = findEntry(p.f.PopupMenu1, QLatin1Char(' ') + QString::fromUtf8(title));
        EXPECT_NE(a, nullptr) << title;
        return a;
    };
    EXPECT_GE(imageOf(item("cached")), 61);
    EXPECT_EQ(centreOf(item("cached")), QColor(Qt::red));
    EXPECT_EQ(imageOf(item("none")), 34);
    EXPECT_EQ(imageOf(item("broken")), 34);
    EXPECT_EQ(imageOf(item("folder")), 33);
    EXPECT_GE(imageOf(item("file")), 61);
    EXPECT_GE(imageOf(item("program")), 61);
    EXPECT_EQ(imageOf(item("web with hash")), 34);
    EXPECT_EQ(imageOf(item("missing program")), 34);
    EXPECT_EQ(imageOf(item("three parts")), 34);
    EXPECT_EQ(centreOf(item("cached folder")), QColor(Qt::blue));
    // A "-" link only divides: no image, no click.
    QAction* divider = item("-");
    EXPECT_EQ(imageOf(divider), -1);
    EXPECT_FALSE(traytest::hasHandler(divider));
    // Every appended icon is one the entries use.
    EXPECT_EQ(p.f.ImageList1.size(), 61 + 4);

    p.set("showswitch", "0");
    p.rebuild();
    EXPECT_EQ(p.f.ImageList1.size(), 61);
    EXPECT_EQ(imageOf(item("cached")), -1);
}

// The decoded favicons are kept from one rebuild to the next: one fetched again in between, or gone,
// shows so in the next rebuild.
TEST(TrayMenuLinks, ACachedFaviconChangedBeforeARebuildShowsInIt)
{
    MenuPanel p;
    p.set("showfvr", "1");
    const QString rel = "userdata/iconcache/" + core::Md5Hex("http://cached.test/").toLower() + ".ico";
    iconFile(p, rel, Qt::red);
    writeLinks(p, "cached;-;http://cached.test/\n");
    auto cached = [&] {
        p.rebuild();
        QAction* item = findEntry(p.f.PopupMenu1, " cached");
        EXPECT_NE(item, nullptr);
        return item;
    };
    EXPECT_EQ(centreOf(cached()), QColor(Qt::red));
    EXPECT_EQ(centreOf(cached()), QColor(Qt::red));
    iconFile(p, rel, Qt::blue); // the same size, at once
    EXPECT_EQ(centreOf(cached()), QColor(Qt::blue));
    ASSERT_TRUE(QFile::remove(p.tree.tree.file(rel)));
    EXPECT_EQ(imageOf(cached()), 34);
}

TEST(TrayMenuLinks, InternationalSitesShowInUnicode)
{
    MenuPanel p;
    p.sites({{"xn--e1afmkfd.test", "primer"},
             {"www.xn--80aswg.xn--p1ai", "sajt/www"},
             {"xn--80aswg.xn--p1ai", "sajt/main"},
             {"xn--zz.test", "zz"}});
    p.set("hdomains", "0");
    QMenu* menu = p.rebuild();
    ASSERT_NE(menu->actions()[4]->menu(), nullptr);
    const QMenu* sites = traytest::opened(menu->actions()[4]->menu());
    // A name that does not decode keeps its own form: without the mark it would name, and open, another
    // site.
    EXPECT_EQ(captions(sites), (QStringList{" пример.test", " сайт.рф", " xn--zz.test"}));
    ASSERT_NE(sites->actions()[1]->menu(), nullptr);
    EXPECT_EQ(captions(traytest::opened(sites->actions()[1]->menu())), (QStringList{" www.сайт.рф", " сайт.рф"}));
    EXPECT_EQ(p.f.DomainList,
              (QStringList{"xn--e1afmkfd.test", "www.xn--80aswg.xn--p1ai", "xn--80aswg.xn--p1ai", "xn--zz.test"}))
        << "the servers get the ASCII form";
}

// Near a screen edge every submenu level opens away from it, beside the menu it comes from and never
// over it: the links submenu and its category submenu both go left of a menu at the right edge, both
// right of one at the left edge, in a light and a dark style.
TEST(TrayMenuLinks, EverySubmenuLevelOpensAwayFromTheScreenEdge)
{
    for (const char* skin : {"Windows", "Carbon"}) {
        for (const bool rightEdge : {true, false}) {
            SCOPED_TRACE(std::string(skin) + (rightEdge ? " at the right edge" : " at the left edge"));
            MenuPanel p;
            ASSERT_TRUE(core::IniFile::writeValue(core::initIniPath(p.tree.root()), "main", "skin", skin));
            p.f.ChangeLang(&p.f);
            p.sites({{"shop.test", "shop"}});
            p.set("favorite", "0");
            p.set("showfvr", "0");
            someLinks(p);
            QMenu* menu = p.rebuild();
            QAction* links = findEntry(menu, p.text("sv116"));
            ASSERT_TRUE(links != nullptr && links->menu() != nullptr);
            QAction* work = findEntry(links->menu(), QStringLiteral(" work"));
            ASSERT_TRUE(work != nullptr && work->menu() != nullptr);
            const QRect area = menu->screen()->availableGeometry();
            menu->ensurePolished();
            const QSize size = menu->sizeHint();
            menu->popup(rightEdge ? QPoint(area.right() - size.width() - 1, area.top() + 40)
                                  : QPoint(area.left() + 2, area.top() + 40));
            ASSERT_TRUE(testsupport::waitUntil([&] { return menu->isVisible(); }));
            // The user walks in: the links submenu, then the category.
            const QList<QMenu*> chain{menu, links->menu(), work->menu()};
            const QList<QAction*> steps{links, work};
            for (int i = 0; i < steps.size(); ++i) {
                chain[i]->setActiveAction(steps[i]);
                ASSERT_TRUE(testsupport::waitUntil([&] { return chain[i + 1]->isVisible(); }))
                    << steps[i]->text().toStdString() << " did not open";
            }
            for (int i = 1; i < chain.size(); ++i) {
                SCOPED_TRACE(chain[i]->title().toStdString());
                const QRect parent = chain[i - 1]->geometry(), sub = chain[i]->geometry();
                EXPECT_FALSE(sub.intersects(parent))
                    << "covers the menu before it: " << sub.x() << ".." << sub.right() << " over " << parent.x()
                    << ".." << parent.right();
                if (rightEdge)
                    EXPECT_LT(sub.right(), parent.left());
                else
                    EXPECT_GT(sub.left(), parent.right());
                EXPECT_TRUE(area.contains(sub)) << "off the screen";
            }
            menu->hide();
            ASSERT_TRUE(core::IniFile::writeValue(core::initIniPath(p.tree.root()), "main", "skin", "Windows"));
            p.f.ChangeLang(&p.f);
        }
    }
}
