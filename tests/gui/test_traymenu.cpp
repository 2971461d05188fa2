// The tray menu's frame: fixed entries by position, the stopped state, images on and off, the
// profiles submenu, the installer entry, handlers that may rebuild their own menu, the tray click and
// the icon refresher.

#include "TrayMenuFixture.h"
#include "traymenu/MenuImages.h"
#include "traymenu/MenuLayout.h"

#include "settings/TForm7.h"
#include "windows/TForm1.h"
#include "windows/TForm15.h"

#include <QComboBox>
#include <QPointer>
#include <QProgressBar>
#include <QSystemTrayIcon>
#include <QTimer>

#include <gtest/gtest.h>

using traytest::hasHandler;
using traytest::imageOf;
using traytest::MenuPanel;

namespace
{

struct Expected {
    const char* caption; // language key, or "-" for a separator
    int image;
    bool enabled;
};

void expectEntry(MenuPanel& p, QAction* item, const Expected& e, bool imagesOn)
{
    SCOPED_TRACE(e.caption);
    if (QLatin1String(e.caption) == QLatin1String("-")) {
        EXPECT_TRUE(item->isSeparator());
        return;
    }
    EXPECT_FALSE(item->isSeparator());
    EXPECT_EQ(item->text(), p.text(QLatin1String(e.caption)));
    EXPECT_EQ(imageOf(item), imagesOn ? e.image : -1);
    EXPECT_EQ(item->icon().isNull(), !imagesOn);
    EXPECT_EQ(item->isEnabled(), e.enabled);
}

} // namespace

TEST(TrayMenu, FixedEntriesSeparatorsAndToolsByPositionInTheStoppedState)
{
    for (const bool imagesOn : {true, false}) {
        SCOPED_TRACE(imagesOn ? "showswitch on" : "showswitch off");
        MenuPanel p;
        p.set("showswitch", imagesOn ? "1" : "0");
        p.f.ServerState = stRunning; // a rebuild leaves the stopped state whatever the servers do
        QMenu* menu = p.rebuild();
        const QList<QAction*> items = menu->actions();
        ASSERT_EQ(items.size(), 13);

        // No site: the second separator follows the first directly, and the tools submenu follows it.
        const Expected head[] = {{"sv1", 2, true}, {"sv2", 1, false}, {"sv3", 0, false},
                                 {"-", 0, true},   {"-", 0, true},    {"sv5", 28, true}};
        for (int i = 0; i < 6; ++i)
            expectEntry(p, items[i], head[i], imagesOn);
        EXPECT_NE(items[5]->menu(), nullptr);
        EXPECT_EQ(traymenu::toolsMenu(menu), items[5]->menu());

        const Expected tail[] = {{"-", 0, true},    {"sv253", 41, true}, {"sv17", 3, true}, {"sv18", 4, true},
                                 {"sv19", 5, true}, {"-", 0, true},      {"sv21", 7, true}};
        for (int i = 0; i < 7; ++i)
            expectEntry(p, items[6 + i], tail[i], imagesOn);

        for (int i : {0, 1, 2, 7, 8, 9, 10, 12})
            EXPECT_TRUE(hasHandler(items[i])) << i;
        // The running state switches restart, stop and the tools before the tools' first separator: the
        // shipped phpinfo page and the console.
        const QList<QAction*> tools = items[5]->menu()->actions();
        EXPECT_EQ(traymenu::runningStateEntries(menu), (QList<QAction*>{items[1], items[2], tools[0], tools[1]}));
    }
}

TEST(TrayMenu, RebuildReplacesEveryEntryAndTrimsTheImageList)
{
    MenuPanel p;
    p.rebuild();
    ASSERT_EQ(p.f.ImageList1.size(), traymenu::kFixedImageCount);
    const qint64 stopImage = p.f.ImageList1[0].cacheKey();
    QPointer<QAction> oldStart = p.root()[0];
    QPointer<QMenu> oldTools = p.root()[5]->menu();

    // Icons appended by the last rebuild go; exactly the fixed images stay as they are.
    for (int i = 0; i < 9; ++i)
        p.f.ImageList1.append(p.f.ImageList1[12]);
    traymenu::setRunningEntriesEnabled(p.f.PopupMenu1, true);
    p.rebuild();
    EXPECT_EQ(p.f.ImageList1.size(), traymenu::kFixedImageCount);
    EXPECT_EQ(p.f.ImageList1[0].cacheKey(), stopImage);
    EXPECT_EQ(p.root().size(), 13);
    EXPECT_FALSE(p.root()[2]->isEnabled());
    EXPECT_NE(p.root()[0], oldStart.data());

    MenuPanel::flushDeletes();
    EXPECT_TRUE(oldStart.isNull());
    EXPECT_TRUE(oldTools.isNull());
}

TEST(TrayMenu, ProfilesSubmenuWithTwoProfileFilesOnly)
{
    for (const bool imagesOn : {true, false}) {
        SCOPED_TRACE(imagesOn ? "showswitch on" : "showswitch off");
        MenuPanel p;
        p.set("showswitch", imagesOn ? "1" : "0");
        QMenu* tools = traymenu::toolsMenu(p.rebuild());
        ASSERT_NE(tools, nullptr);
        EXPECT_EQ(traytest::findEntry(tools, p.text("sv129")), nullptr) << "one profile file: no submenu";

        // Listed ignoring case, the extension removed in whatever case it is written.
        p.tree.tree.write("userdata/profiles/work.INI", "[main]\n");
        p.tree.tree.write("userdata/profiles/notes.txt", "");
        tools = traymenu::toolsMenu(p.rebuild());
        QAction* sub = traytest::findEntry(tools, p.text("sv129"));
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(tools->actions().indexOf(sub), traymenu::separatorPosition(tools, 1) + 1)
            << "right after the tools' first separator";
        EXPECT_EQ(imageOf(sub), imagesOn ? 29 : -1);
        const QList<QAction*> profiles = sub->menu()->actions();
        ASSERT_EQ(profiles.size(), 2);
        EXPECT_EQ(profiles[0]->text(), " Default");
        EXPECT_EQ(profiles[1]->text(), " work");

        // The current profile has no handler: it shows image 31, or is disabled without images.
        EXPECT_FALSE(hasHandler(profiles[0]));
        EXPECT_EQ(profiles[0]->isEnabled(), imagesOn);
        EXPECT_EQ(imageOf(profiles[0]), imagesOn ? 31 : -1);
        EXPECT_TRUE(hasHandler(profiles[1]));
        EXPECT_TRUE(profiles[1]->isEnabled());
        EXPECT_EQ(imageOf(profiles[1]), imagesOn ? 30 : -1);
    }
}

TEST(TrayMenu, InstallerEntryOnlyWhenAnInstallerIsInTheTree)
{
    for (const char* installer : {"", "setup-0.sh", "setup-1", "setup-2"}) {
        SCOPED_TRACE(installer);
        MenuPanel p;
        if (*installer)
            p.tree.tree.write(QStringLiteral("modules/system/") + QLatin1String(installer), "#!/bin/sh\n");
        p.tree.tree.write("modules/system/setup-0.bat", ""); // the Windows name counts for nothing
        QMenu* tools = traymenu::toolsMenu(p.rebuild());
        QAction* entry = traytest::findEntry(tools, p.text("sv278"));
        EXPECT_EQ(entry != nullptr, *installer != '\0');
        if (entry) {
            EXPECT_EQ(imageOf(entry), 8);
            EXPECT_TRUE(hasHandler(entry));
        }
    }
}

TEST(TrayMenu, HandlersRunAfterTheClickAndMayRebuildTheirOwnMenu)
{
    MenuPanel p;
    p.rebuild();
    QAction* exit = p.root().last();
    exit->trigger();
    EXPECT_FALSE(p.f.Exiting) << "queued: the menu has closed before the handler runs";
    QCoreApplication::processEvents();
    EXPECT_TRUE(p.f.Exiting);

    // A handler that rebuilds from its own entry still reads that entry afterwards.
    QAction* logs = p.root()[9];
    QString caption;
    QObject::connect(logs, &QAction::triggered, logs, [&] {
        p.rebuild();
        caption = logs->text();
    });
    logs->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(caption, p.text("sv18"));
    EXPECT_NE(p.root()[9], logs);
}

TEST(TrayMenu, TrayClickOpensNothingWhileBusyAndTheRefresherFollowsServerState)
{
    MenuPanel p;
    p.rebuild();
    p.f.SetTrayImage(stBusy);
    p.f.TrayIcon1MouseUp(p.f.TrayIcon1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(p.f.PopupMenu1->isVisible());

    for (const TServerState state : {stStopped, stBusy, stRunning}) {
        p.f.ServerState = state;
        p.f.Timer3Timer(p.f.Timer3);
        EXPECT_EQ(p.f.TrayImageIndex, int(state));
        EXPECT_EQ(p.f.TrayIcon1->icon().cacheKey(), p.f.ImageList1[state].cacheKey());
    }

    // With the running image the click opens the menu the last rebuild left (a second click, which closes
    // it, is the tray click test's on an X display).
    p.f.TrayIcon1MouseUp(p.f.TrayIcon1);
    EXPECT_TRUE(p.f.PopupMenu1->isVisible());
    p.f.PopupMenu1->hide();
    // Offscreen there is no tray: the menu is built all the same.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        EXPECT_FALSE(p.f.TrayIcon1->isVisible());
    }
}

TEST(TrayMenu, RebuildClearsTheAliasSelectionAndCompletesAnOpenProgressWindow)
{
    for (const bool vista : {true, false}) {
        SCOPED_TRACE(vista ? "Form15" : "Form1");
        MenuPanel p;
        p.f.IsVistaOrLater = vista;
        TForm7 form7;
        QComboBox* aliases[2];
        for (int i = 0; i < 2; ++i) {
            aliases[i] = new QComboBox(&form7);
            aliases[i]->setObjectName(QStringLiteral("ComboBox%1").arg(i + 1));
            aliases[i]->addItems({"a", "b"});
        }
        TForm15 form15;
        TForm1 form1;
        for (QProgressBar* bar : {form15.ProgressBar1, form1.ProgressBar1}) {
            bar->setRange(0, 10);
            bar->setValue(3);
        }
        form15.Taskbar1 = {10, 3};
        form15.show();
        form1.show();

        p.rebuild();
        EXPECT_EQ(aliases[0]->currentIndex(), -1);
        EXPECT_EQ(aliases[1]->currentIndex(), -1);
        // Only the progress window of this system is completed and hidden.
        QWidget* used = vista ? static_cast<QWidget*>(&form15) : &form1;
        QWidget* other = vista ? static_cast<QWidget*>(&form1) : &form15;
        QProgressBar* bar = vista ? form15.ProgressBar1 : form1.ProgressBar1;
        EXPECT_FALSE(used->isVisible());
        EXPECT_EQ(bar->value(), 10);
        EXPECT_TRUE(other->isVisible());
        EXPECT_EQ(form15.Taskbar1.ProgressValue, vista ? 10 : 3);
    }
}

TEST(TrayMenu, NoRebuildInsideARebuildAndAFailedOneDoesNotBlockTheNext)
{
    MenuPanel p;
    p.rebuild();
    QAction* start = p.root()[0];
    p.f.MenuRebuilding = true; // as while a rebuild waits and lets other handlers run
    p.rebuild();
    EXPECT_EQ(p.root()[0], start);
    p.f.MenuRebuilding = false;

    // A language text the file lacks fails the rebuild, as every read of an absent key does.
    p.f.Settings().Remove("sv21");
    EXPECT_THROW(p.rebuild(), core::EArgumentOutOfRangeException);
    EXPECT_FALSE(p.f.MenuRebuilding);
    p.set("sv21", " Exit");
    p.rebuild();
    EXPECT_EQ(p.root().last()->text(), " Exit");
}
