// The main window's loader and site-table members: they take over a fully built result, and keep
// what they had when a file or value cannot be used.

#include "app/SettingsLoader.h"
#include "app/general.h"
#include "core/IniFile.h"
#include "core/SettingsLoader.h"
#include "settings/TForm7.h"
#include "support/TestSupport.h"
#include "windows/TForm5.h"

#include <QComboBox>
#include <QLabel>
#include <QSystemTrayIcon>
#include <QTimer>

#include <gtest/gtest.h>

using testsupport::TempTree;

namespace
{

// Checks that the main form either takes over a complete load or keeps what it had. Each test
// copies a few shipped files into a temporary tree, edits init.ini or the profile, and calls
// ChangeLang; the domain tables and the tray hint are built from the settings that call loaded, so
// it has to come first. Loaded state also sits in process-wide globals, which the fixture's
// destructor resets so that one test does not reach into the next.
struct Panel {
    TempTree tree;
    TForm4 form;
    TForm7 form7;
    QComboBox* languages = form7.ComboBoxEx1;
    QTimer* timer1 = form.Timer1;

    Panel()
    {
        const QString stack = QStringLiteral(TAVRIX_SOURCE_DIR "/stack/");
        for (const char* rel : {"userdata/init.ini", "userdata/profiles/Default.ini",
                                "modules/system/langs/Russian.xml", "modules/system/langs/English.xml"})
            tree.write(rel, testsupport::readFile(stack + rel));
        form.RootDir() = tree.path();
        form.ProfileName = "Default";
        form.InstallKey = "K";
        // A leftover entry: if the load appended instead of replacing, the language count would be
        // 3 and not 2.
        languages->addItems({"stale"});
    }
    ~Panel() { core::globals() = core::Globals(); }

    // Puts the line ahead of the shipped text, which stays whole below it. The line has to bring
    // its own [main] header, because it stands before the file's.
    void profileLine(const QByteArray& line)
    {
        tree.write("userdata/profiles/Default.ini",
                   line + "\n" +
                       testsupport::readFile(QStringLiteral(TAVRIX_SOURCE_DIR "/stack/userdata/profiles/Default.ini")));
    }
};

} // namespace

TEST(LoaderMembers, ChangeLangTakesOverTheResultOrKeepsEverything)
{
    Panel p;
    p.tree.write("userdata/init.ini", "[main]\nlang=English\ncheckupdate=1\nweb=1\nport=2020\n");
    p.form.ChangeLang(&p.form);
    EXPECT_EQ(p.form.Settings().GetVar("progdir"), p.tree.path());
    EXPECT_EQ(p.form.LangName, "English");
    EXPECT_EQ(p.form.RealSiteDir, p.tree.path() + "/domains");
    EXPECT_EQ(p.form.WebPanelPort, "2020");
    EXPECT_TRUE(p.form.WebPanelEnabled);
    EXPECT_EQ(p.form.WebPanelLogin.size(), 8);
    EXPECT_TRUE(p.timer1->isActive());
    ASSERT_EQ(p.languages->count(), 2);
    EXPECT_EQ(p.languages->itemText(0), "English");
    EXPECT_EQ(p.languages->currentIndex(), -1);
    // The same text must be reachable both through the globals and through the form's settings.
    EXPECT_EQ(core::langText("sv1"), p.form.Settings().GetVar("sv1"));

    // A broken profile: the error reaches the caller, the loaded state stays whole.
    const QStringList before = p.form.Settings().keys();
    const QString sv1 = p.form.Settings().GetVar("sv1");
    // "two" is not a value that crdisk accepts, so the load fails after the files have been found.
    p.profileLine("[main]\ncrdisk=two");
    EXPECT_THROW(p.form.ChangeLang(&p.form), core::ESettingsError);
    // Comparing the key list catches a half-applied load that added or dropped variables.
    EXPECT_EQ(p.form.Settings().keys(), before);
    EXPECT_EQ(p.form.Settings().GetVar("sv1"), sv1);
    EXPECT_EQ(p.form.LangName, "English");
    EXPECT_TRUE(p.timer1->isActive());
}

TEST(LoaderMembers, BuildDomainListsReplacesTablesOnlyWhenBuilt)
{
    Panel p;
    p.tree.mkdir("domains/one.local");
    p.tree.mkdir("domains/a.two.local");
    p.tree.write("userdata/profiles/Default_domains.txt", "one.local;/one.local\na.two.local;/a.two.local\n");
    p.form.ChangeLang(&p.form);
    EXPECT_EQ(p.form.BuildDomainLists(), 2);
    EXPECT_EQ(p.form.dm3.GetVar("one.local"), p.tree.path() + "/domains/one.local");
    // a.two.local is filed under its last two labels, two.local.
    EXPECT_EQ(p.form.dm1.GetVar("two.local"), "a.two.local");

    // Changed in the loaded settings, not in the file, so the next build meets a value it cannot
    // use.
    p.form.Settings().SetVar("crdomain", "list");
    EXPECT_THROW(p.form.BuildDomainLists(), core::ESettingsError);
    // Both entries of the first build survive the failed one.
    EXPECT_EQ(p.form.dm1.Length(), 2);
}

// The tray icon's tool tip: the product line or the program's own title, the profile, and with
// "showversion" the web server and PHP always, the other servers only when used.
TEST(LoaderMembers, TrayHintNamesProfileAndUsedVersions)
{
    Panel p;
    TForm5 about;
    about.Label1->setText("Tavrix 1.0");
    p.form.AppTitle = "Tavrix";
    p.form.ProfileName = "Home";
    const QString init = p.tree.path() + "/userdata/init.ini";
    ASSERT_TRUE(core::IniFile::writeValue(init, "main", "lang", "English"));
    // Only these two get a module folder; Apache-2.4 and PHP-8.2 are expected in the hint without
    // one.
    p.tree.mkdir("modules/redis/Redis-7.0");
    p.tree.mkdir("modules/database/MariaDB-10.11");
    const QString home = p.tree.write("userdata/profiles/Home.ini", p.tree.read("userdata/profiles/Default.ini"));
    // The first element spells out std::pair, which fixes the type for the braced rest.
    for (const auto& [key, value] : {std::pair{"showversion", "1"},
                                     {"httpdriver", "\"Apache-2.4\""},
                                     {"phpdriver", "\"PHP-8.2\""},
                                     {"mysql_driver", "\"MariaDB-10.11\""},
                                     {"pg_driver", "none"},
                                     {"mongo_driver", "none"},
                                     {"memcachedriver", "none"},
                                     {"redisdriver", "\"Redis-7.0\""},
                                     {"dnsdriver", "none"}})
        ASSERT_TRUE(core::IniFile::writeValue(home, "main", key, value));
    p.form.ChangeLang(&p.form);
    // Four of the eight drivers are "none" and give no line, leaving four under the title and the
    // profile.
    const QString hint = "Tavrix 1.0\nProfile: Home\nApache-2.4\nPHP-8.2\nMariaDB-10.11\nRedis-7.0";
    EXPECT_EQ(TrayHintText(p.form), hint);
    EXPECT_EQ(p.form.TrayIcon1->toolTip(), hint);

    // Another program name shows itself; without "showversion" two lines.
    p.form.AppTitle = "MyStack";
    ASSERT_TRUE(core::IniFile::writeValue(home, "main", "showversion", "0"));
    // The edited profile takes effect only when it is loaded again.
    p.form.ChangeLang(&p.form);
    EXPECT_EQ(TrayHintText(p.form), "MyStack\nProfile: Home");
}
