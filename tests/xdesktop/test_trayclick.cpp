// The tray click as a user meets it: an X display of the test's own with a window manager and a
// system-tray host at a screen edge, the panel's icon docked there, and the left button pressed and
// released through the X server. The menu opens beside the icon, never over it, so a second click on
// the icon closes the menu and starts nothing. The placement rule itself is checked on a table of icon
// places. Last, pictures of the open menu in a light and a dark style, in English and Russian, go to
// the artifacts folder for a person to look at (they assert nothing).

#include "XDesktop.h"
#include "app/Styles.h"
#include "gui/TrayMenuFixture.h"
#include "traymenu/MenuLayout.h"
#include "traymenu/TrayClick.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>

using namespace std::chrono_literals;
using testsupport::waitUntil;

namespace
{

// The table of icon places on a 1024x768 screen: a 24-pixel icon, a 200x300 menu unless told.
TEST(TrayMenuPlace, BesideTheIconOnTheSideWithRoom)
{
    const QRect screen(0, 0, 1024, 768);
    struct Case {
        const char* where;
        QRect icon;
        QPoint expected;
        QSize menu = QSize(200, 300);
    };
    const Case cases[] = {
        {"top right", QRect(1000, 0, 24, 24), QPoint(824, 24)},
        {"top left", QRect(0, 2, 24, 24), QPoint(0, 26)},
        {"bottom right", QRect(1000, 744, 24, 24), QPoint(824, 444)},
        {"bottom middle", QRect(500, 744, 24, 24), QPoint(500, 444)},
        {"left middle", QRect(0, 372, 24, 24), QPoint(24, 372)},
        {"right middle", QRect(1000, 372, 24, 24), QPoint(800, 372)},
        // Low on a vertical panel: beside the icon, moved up to stay on the screen.
        {"right, low", QRect(1000, 700, 24, 24), QPoint(800, 468)},
        // Too tall for the room above or below: beside the icon.
        {"top middle, tall menu", QRect(500, 0, 24, 24), QPoint(524, 0), QSize(200, 760)},
    };
    for (const Case& c : cases) {
        const QPoint at = traymenu::menuBesideIcon(c.icon, c.menu, screen);
        EXPECT_EQ(at, c.expected) << c.where;
        const QRect placed(at, c.menu);
        EXPECT_FALSE(placed.intersects(c.icon)) << c.where;
        EXPECT_TRUE(screen.contains(placed)) << c.where;
    }
    // A screen too small for the menu anywhere: the side with the most room, still off the icon.
    const QRect icon(0, 100, 24, 24);
    const QPoint at = traymenu::menuBesideIcon(icon, QSize(300, 400), QRect(0, 0, 320, 240));
    EXPECT_FALSE(QRect(at, QSize(300, 400)).intersects(icon));
}

// A tray host of its own at one screen edge. With reserve, its strip is kept free of windows (the
// work area ends before it), so the menu's own fitting on the screen already moves it off the strip;
// without, only the placement beside the icon does.
struct TrayHost {
    xdesktop::Child process;
    QString log;

    explicit TrayHost(const QString& edge, bool reserve = false)
        : log(QStringLiteral("trayer-") + edge + QStringLiteral(".log"))
    {
        const bool across = edge == QLatin1String("top") || edge == QLatin1String("bottom");
        process = xdesktop::Child({QStringLiteral("trayer"), QStringLiteral("--edge"), edge, QStringLiteral("--align"),
                                   across ? QStringLiteral("right") : QStringLiteral("center"),
                                   QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"),
                                   QStringLiteral("28"), QStringLiteral("--SetDockType"), QStringLiteral("true"),
                                   QStringLiteral("--SetPartialStrut"),
                                   reserve ? QStringLiteral("true") : QStringLiteral("false"),
                                   QStringLiteral("--transparent"), QStringLiteral("false"), QStringLiteral("--tint"),
                                   QStringLiteral("0x404040"), QStringLiteral("--expand"), QStringLiteral("true")},
                                  log);
    }

    // Waits until the host's window shows; when it does not, what the host, the window manager and
    // the X server had to say instead.
    ::testing::AssertionResult shown()
    {
        if (waitUntil([] { return xdesktop::windowShown(QStringLiteral("trayer")); }, 30s))
            return ::testing::AssertionSuccess();
        QString windows;
        xdesktop::tool({QStringLiteral("xwininfo"), QStringLiteral("-root"), QStringLiteral("-tree")}, &windows);
        return ::testing::AssertionFailure()
               << "the tray host did not show; trayer " << (process.running() ? "runs" : "has ended") << "\n"
               << xdesktop::logTail(log).toStdString() << "\n"
               << xdesktop::logTail(QStringLiteral("openbox.log")).toStdString() << "\nwindows:\n"
               << windows.toStdString();
    }
};

// Entries do not run their handlers here; a triggered entry is recorded instead.
struct TriggerRecorder {
    QStringList triggered;

    explicit TriggerRecorder(QMenu* root)
    {
        for (QAction* item : root->findChildren<QAction*>()) {
            QObject::disconnect(item, SIGNAL(triggered(bool)), item, nullptr);
            QObject::connect(item, &QAction::triggered, root, [this, item] { triggered << item->text(); });
        }
    }
};

bool menuShown(const QMenu* menu)
{
    return menu->isVisible() && menu->windowHandle() && menu->windowHandle()->isExposed();
}

// The panel with its icon docked at the tray host; the icon's place on the screen.
struct DockedPanel {
    traytest::MenuPanel p;
    QRect icon;

    // Docked when the icon has a place at that edge of the screen, inside the host's window as the X
    // server has it, and keeps it: the host grows its window to hold the icon and moves it meanwhile.
    bool dock(const QString& edge)
    {
        p.rebuild();
        p.f.SetTrayImage(stStopped);
        p.f.TrayIcon1->show();
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const auto atEdge = [&](const QRect& r) {
            if (r.isEmpty() || !screen.contains(r))
                return false;
            if (edge == QLatin1String("top"))
                return r.top() < 40;
            if (edge == QLatin1String("bottom"))
                return r.bottom() > screen.bottom() - 40;
            if (edge == QLatin1String("left"))
                return r.left() < 40;
            return r.right() > screen.right() - 40;
        };
        QElapsedTimer still;
        return waitUntil(
            [&] {
                const QRect now = p.f.TrayIcon1->geometry();
                if (now != icon || !atEdge(now) || !xdesktop::windowGeometry(QStringLiteral("trayer")).contains(now)) {
                    icon = now;
                    still.start();
                    return false;
                }
                return still.isValid() && still.elapsed() >= 500;
            },
            30s);
    }
};

QString describe(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// With the menu open: a click on the icon closes it, triggers no entry and does not open the menu
// again; a further click opens it, and Escape closes it. The open menu holds the pointer, so the icon's
// own handler never sees that click: were the tray host to hand it on, the menu would open again.
void secondClickClosesAndStartsNothing(QMenu* menu, const QRect& icon, const TriggerRecorder& recorder)
{
    ASSERT_TRUE(xdesktop::click(icon.center()));
    EXPECT_TRUE(waitUntil([&] { return !menu->isVisible(); }, 10s)) << "the second click left the menu open";
    // Whatever that press set going (a press handed on to the icon, a queued entry handler) runs within
    // this time; the menu stays closed and no entry was triggered.
    EXPECT_FALSE(waitUntil([&] { return menu->isVisible() || !recorder.triggered.isEmpty(); }, 500ms))
        << "the menu opened again";
    EXPECT_EQ(recorder.triggered, QStringList());

    ASSERT_TRUE(xdesktop::click(icon.center()));
    EXPECT_TRUE(waitUntil([&] { return menuShown(menu); }, 10s)) << "the icon no longer opens the menu";
    ASSERT_TRUE(xdesktop::key(QStringLiteral("Escape")));
    EXPECT_TRUE(waitUntil([&] { return !menu->isVisible(); }, 10s));
    EXPECT_EQ(recorder.triggered, QStringList());
}

class TrayClick : public ::testing::TestWithParam<std::tuple<const char*, bool>>
{
};

// The first click opens the menu beside the icon; the second, on the icon again, closes it and
// triggers no entry (with the menu over the icon it landed on "Start" or "Exit"); a third opens it
// again, and Escape closes it.
TEST_P(TrayClick, TheSecondClickOnTheIconClosesTheMenuAndStartsNothing)
{
    const QString edge = QString::fromLatin1(std::get<0>(GetParam()));
    TrayHost host(edge, std::get<1>(GetParam()));
    ASSERT_TRUE(host.shown());
    DockedPanel d;
    ASSERT_TRUE(d.dock(edge)) << "the icon did not dock at the " << edge.toStdString()
                              << " edge: " << describe(d.icon).toStdString();
    QMenu* menu = d.p.f.PopupMenu1;
    const TriggerRecorder recorder(menu);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();

    ASSERT_TRUE(xdesktop::click(d.icon.center()));
    ASSERT_TRUE(waitUntil([&] { return menuShown(menu); }, 10s)) << "the click on the icon opened no menu";
    const QRect placed = menu->geometry();
    SCOPED_TRACE(("icon " + describe(d.icon) + ", menu " + describe(placed)).toStdString());
    EXPECT_FALSE(placed.intersects(d.icon)) << "the menu covers the icon";
    EXPECT_TRUE(screen.contains(placed));
    if (edge == QLatin1String("top"))
        EXPECT_GT(placed.top(), d.icon.bottom());
    else if (edge == QLatin1String("bottom"))
        EXPECT_LT(placed.bottom(), d.icon.top());
    else if (edge == QLatin1String("left"))
        EXPECT_GT(placed.left(), d.icon.right());
    else
        EXPECT_LT(placed.right(), d.icon.left());

    secondClickClosesAndStartsNothing(menu, d.icon, recorder);
}

INSTANTIATE_TEST_SUITE_P(Edges, TrayClick,
                         ::testing::Combine(::testing::Values("top", "bottom", "left", "right"), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_reserved" : "_free");
                         });

// The same while a window of the panel is active (the settings window, say), when the application
// itself has the keyboard and the focus.
TEST(TrayClickWithAPanelWindow, TheSecondClickOnTheIconClosesTheMenuAndStartsNothing)
{
    TrayHost host(QStringLiteral("top"));
    ASSERT_TRUE(host.shown());
    DockedPanel d;
    ASSERT_TRUE(d.dock(QStringLiteral("top"))) << describe(d.icon).toStdString();
    QWidget window;
    window.setGeometry(200, 200, 300, 200);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }, 10s));
    QMenu* menu = d.p.f.PopupMenu1;
    const TriggerRecorder recorder(menu);
    ASSERT_TRUE(xdesktop::click(d.icon.center()));
    ASSERT_TRUE(waitUntil([&] { return menuShown(menu); }, 10s)) << "the click on the icon opened no menu";
    secondClickClosesAndStartsNothing(menu, d.icon, recorder);
}

// The entries a menu shows, each visible, enabled and inside the menu's window.
QStringList shownEntries(const QMenu* menu)
{
    QStringList shown;
    for (QAction* item : menu->actions()) {
        shown << item->text();
        EXPECT_TRUE(item->isVisible() && item->isEnabled()) << item->text().toStdString();
        EXPECT_TRUE(menu->rect().contains(menu->actionGeometry(item))) << item->text().toStdString();
    }
    return shown;
}

// A group of sites makes its entries when it is first opened, and so does the sites submenu when the
// sites are not at the menu's root: hovered with the pointer on the X display, each opens beside the
// menu it is in, with its entries inside its window.
TEST(TrayClickSiteGroups, AGroupOpenedByThePointerShowsItsSites)
{
    TrayHost host(QStringLiteral("bottom"));
    ASSERT_TRUE(host.shown());
    const struct {
        const char* hdomains; // the sites at the menu's root, or in their submenu
        const char* skin;     // none: the tree's own style and language
        const char* lang;
    } cases[] = {{"1", nullptr, nullptr}, {"0", nullptr, nullptr}, {"0", "Carbon", "Russian"}};
    for (const auto& c : cases) {
        const char* hdomains = c.hdomains;
        SCOPED_TRACE(std::string("hdomains=") + hdomains + " " + (c.skin ? c.skin : "") + " " + (c.lang ? c.lang : ""));
        DockedPanel d;
        if (c.skin) {
            paneltest::setIni(d.p.tree.tree, d.p.tree.init(), QStringLiteral("skin"),
                              QStringLiteral("\"%1\"").arg(QLatin1String(c.skin)));
            paneltest::setIni(d.p.tree.tree, d.p.tree.init(), QStringLiteral("lang"), QLatin1String(c.lang));
            d.p.f.ChangeLang(&d.p.f);
        }
        d.p.sites({{"alpha.test", "alpha"}, {"www.beta.test", "beta/www"}, {"beta.test", "beta/main"}});
        d.p.set(QStringLiteral("hdomains"), QLatin1String(hdomains));
        ASSERT_TRUE(d.dock(QStringLiteral("bottom")));
        QMenu* menu = d.p.f.PopupMenu1;
        traymenu::setRunningEntriesEnabled(menu, true); // as while the servers run
        ASSERT_TRUE(xdesktop::click(d.icon.center()));
        ASSERT_TRUE(waitUntil([&] { return menuShown(menu); }, 10s));

        QList<QMenu*> open = {menu};
        QMenu* sites = menu;
        if (QLatin1String(hdomains) == "0") {
            QAction* sitesEntry = traytest::findEntry(menu, d.p.text(QStringLiteral("sv4")));
            ASSERT_NE(sitesEntry, nullptr);
            sites = sitesEntry->menu();
            ASSERT_NE(sites, nullptr);
            EXPECT_TRUE(sites->actions().isEmpty()) << "the sites submenu's entries are made when it opens";
            ASSERT_TRUE(xdesktop::pointAt(menu->mapToGlobal(menu->actionGeometry(sitesEntry).center())));
            ASSERT_TRUE(waitUntil([&] { return menuShown(sites); }, 10s)) << "the sites submenu did not open";
            EXPECT_EQ(shownEntries(sites), (QStringList{QStringLiteral(" alpha.test"), QStringLiteral(" beta.test")}));
            open << sites;
        }
        QAction* groupEntry = nullptr;
        for (QAction* item : sites->actions())
            if (item->menu() && item->text() == QLatin1String(" beta.test"))
                groupEntry = item;
        ASSERT_NE(groupEntry, nullptr);
        QMenu* group = groupEntry->menu();
        EXPECT_TRUE(group->actions().isEmpty()) << "the group's entries are made when it opens";

        ASSERT_TRUE(xdesktop::pointAt(sites->mapToGlobal(sites->actionGeometry(groupEntry).center())));
        ASSERT_TRUE(waitUntil([&] { return menuShown(group); }, 10s)) << "the group did not open";
        EXPECT_EQ(shownEntries(group), (QStringList{QStringLiteral(" www.beta.test"), QStringLiteral(" beta.test")}));
        open << group;

        // Each Escape closes the innermost open menu.
        while (!open.isEmpty()) {
            QMenu* last = open.takeLast();
            ASSERT_TRUE(xdesktop::key(QStringLiteral("Escape")));
            ASSERT_TRUE(waitUntil([&] { return !last->isVisible(); }, 10s));
        }
    }
    applyPanelStyle(QStringLiteral("Windows"));
}

// The whole screen once the X server shows the menus drawn: most of each menu's pixels are no longer
// the black of the empty screen.
QPixmap screenWith(const QList<QMenu*>& menus)
{
    QPixmap shot;
    waitUntil(
        [&] {
            shot = QGuiApplication::primaryScreen()->grabWindow(0);
            const QImage image = shot.toImage();
            for (const QMenu* menu : menus) {
                const QRect r = menu->geometry();
                int lit = 0, all = 0;
                for (int y = r.top(); y <= r.bottom(); y += 4) {
                    for (int x = r.left(); x <= r.right(); x += 4, ++all)
                        lit += image.pixelColor(x, y) != QColor(Qt::black);
                }
                if (all == 0 || lit * 2 < all)
                    return false;
            }
            return true;
        },
        5s);
    return shot;
}

// Pictures of the whole screen with the menu open from a tray at the bottom, and with its tools
// submenu open too, for each style and language; they are looked at, not compared.
TEST(TrayClickScreens, OpenMenuInALightAndADarkStyleInEnglishAndRussian)
{
    TrayHost host(QStringLiteral("bottom"));
    ASSERT_TRUE(host.shown());
    for (const char* skin : {"Light", "Carbon"}) {
        for (const char* lang : {"English", "Russian"}) {
            SCOPED_TRACE(std::string(skin) + " " + lang);
            DockedPanel d;
            paneltest::setIni(d.p.tree.tree, d.p.tree.init(), QStringLiteral("skin"),
                              QStringLiteral("\"%1\"").arg(QLatin1String(skin)));
            paneltest::setIni(d.p.tree.tree, d.p.tree.init(), QStringLiteral("lang"), QLatin1String(lang));
            d.p.f.ChangeLang(&d.p.f);
            ASSERT_TRUE(d.dock(QStringLiteral("bottom")));
            QMenu* menu = d.p.f.PopupMenu1;
            const TriggerRecorder recorder(menu);
            const QString name = xdesktop::artifactsDir() +
                                 QStringLiteral("/traymenu-%1-%2")
                                     .arg(QString::fromLatin1(skin).toLower(), QString::fromLatin1(lang).toLower());
            ASSERT_TRUE(xdesktop::click(d.icon.center()));
            ASSERT_TRUE(waitUntil([&] { return menuShown(menu); }, 10s));
            EXPECT_TRUE(screenWith({menu}).save(name + QStringLiteral(".png")));

            // The pointer rests on the tools entry, which opens its submenu.
            QMenu* tools = traymenu::toolsMenu(menu);
            ASSERT_NE(tools, nullptr);
            ASSERT_TRUE(xdesktop::pointAt(menu->mapToGlobal(menu->actionGeometry(tools->menuAction()).center())));
            ASSERT_TRUE(waitUntil([&] { return menuShown(tools); }, 10s));
            EXPECT_TRUE(screenWith({menu, tools}).save(name + QStringLiteral("-tools.png")));

            ASSERT_TRUE(xdesktop::key(QStringLiteral("Escape")));
            ASSERT_TRUE(waitUntil([&] { return !tools->isVisible(); }, 10s));
            ASSERT_TRUE(xdesktop::key(QStringLiteral("Escape")));
            EXPECT_TRUE(waitUntil([&] { return !menu->isVisible(); }, 10s));
            EXPECT_EQ(recorder.triggered, QStringList());
        }
    }
    applyPanelStyle(QStringLiteral("Windows"));
}

} // namespace

int main(int argc, char** argv)
{
    // The X server first: the application connects to it when it is made, and goes before it.
    xdesktop::Desktop desktop;
    const QString serverError = desktop.start();
    if (!serverError.isEmpty()) {
        std::fprintf(stderr, "xdesktop: %s\n", qPrintable(serverError));
        return 1;
    }
    int rc = 1;
    {
        QApplication app(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        const QString managerError = desktop.startWindowManager();
        if (!managerError.isEmpty()) {
            std::fprintf(stderr, "xdesktop: %s\n", qPrintable(managerError));
            return 1;
        }
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            std::fprintf(stderr, "xdesktop: Qt runs on \"%s\", not on the X display\n",
                         qPrintable(QGuiApplication::platformName()));
            return 1;
        }
        ::testing::InitGoogleTest(&argc, argv);
        rc = RUN_ALL_TESTS();
    }
    return rc;
}
