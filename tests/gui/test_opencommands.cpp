// The entries that hand something to the desktop, checked against the recording shell: the browser and
// file-manager rules, sites, links by kind, programs and shortcuts of the program folder, the web and
// desktop tools, the windows and folders of the tools, the configuration-file openers and the saved
// mails. One real start shows the desktop shell runs a program from its argument list.

#include "ShellFixture.h"
#include "core/AssocArray.h"
#include "core/Setting.h"
#include "traymenu/ConfigOpeners.h"
#include "traymenu/OpenCommands.h"
#include "windows/TForm13.h"
#include "windows/TForm5.h"

#include <QLineEdit>

#include <gtest/gtest.h>

using namespace shelltest;

namespace
{

// Runs a handler as a click on an entry with this caption.
void click(TForm4& f, void (TForm4::*handler)(QObject*), const QString& caption = QString())
{
    QAction item(caption);
    (f.*handler)(&item);
}

} // namespace

TEST(OpenCommands, BrowserAndFileManagerTakeTheUsersProgramOnlyWhenItExists)
{
    ShellPanel p;
    const QString browser = p.program("tools/browser");
    const QString manager = p.program("tools/files");
    const core::TAssocArray& s = p.f.Settings();
    // A quote in the address stays inside the one argument.
    const QString address = "http://x.test/\"a --b";
    struct Case {
        const char* use;
        QString path;
        Call browserCall, managerCall;
    };
    const Case cases[] = {
        {"0", browser, url(address), explore("/srv")},
        {"1", browser, program(browser, {address}), program(manager, {"/srv"})},
        {"1", p.root() + "/tools/missing", url(address), explore("/srv")},
        {"1", "", url(address), explore("/srv")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        p.set("sbrowser", c.use);
        p.set("sfilebrowser", c.use);
        p.set("wbrowser", c.path);
        p.set("wfilebrowser", c.path == browser ? manager : c.path);
        traymenu::OpenInBrowser(s, address);
        traymenu::OpenInFileManager(s, "/srv");
        EXPECT_EQ(p.take(), (QList<Call>{c.browserCall, c.managerCall}));
    }
}

TEST(OpenCommands, SiteEntryOpensItsHostOverHttpWithTheServersPort)
{
    ShellPanel p;
    p.set("sbrowser", "0");
    struct Case {
        const char* caption;
        const char* port;
        const char* expected;
    };
    const Case cases[] = {
        {" shop.test", "80", "http://shop.test"},
        {" shop.test", "8080", "http://shop.test:8080"},
        {" münchen.test", "80", "http://xn--mnchen-3ya.test"},
        {" xn--mnchen-3ya.test ", "8443", "http://xn--mnchen-3ya.test:8443"},
        // The caption a "xn--" site shows opens that site again; letters keep their case.
        {" пример.рф", "80", "http://xn--e1afmkfd.xn--p1ai"},
        {" www.München.test", "80", "http://www.xn--Mnchen-3ya.test"},
    };
    for (const Case& c : cases) {
        p.set("httpport", c.port);
        click(p.f, &TForm4::MOpen, QString::fromUtf8(c.caption));
        EXPECT_EQ(p.take(), QList<Call>{url(c.expected)}) << c.caption;
    }
    p.set("httpport", "eighty");
    EXPECT_THROW(click(p.f, &TForm4::MOpen, " shop.test"), core::ESettingError);
    EXPECT_TRUE(p.take().isEmpty());
}

TEST(OpenCommands, LinkTargetsOpenByKind)
{
    ShellPanel p;
    p.set("sbrowser", "0");
    p.set("sfilebrowser", "0");
    const QString tools = p.tree.tree.mkdir("tools");
    const QString script = p.program("tools/run.sh");
    const QString app = p.program("tools/app");
    const QString doc = p.file("tools/readme.txt");
    // On exFAT, NTFS or vfat media every file carries the execute bit: only what is a program runs.
    const QString notes = p.file("tools/notes.txt", "hello\n");
    const QString bare = p.file("tools/steps.sh", "echo hi\n");
    const QString elf = p.tree.tree.file("tools/elf");
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/true"), elf));
    for (const QString& path : {notes, bare, elf})
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeUser);
    const QString unmarked = p.file("tools/unmarked.sh", "#!/bin/sh\n");
    struct Case {
        QString target;
        QList<Call> calls;
    };
    const Case cases[] = {
        {tools, {explore(tools)}},
        {doc, {file(doc)}},
        {script, {program(script, {}, tools)}},
        {elf, {program(elf, {}, tools)}},
        {notes, {file(notes)}},
        {bare, {file(bare)}},
        {unmarked, {file(unmarked)}},
        {notes + "#-x", {file(notes)}},
        {"HTTPS://Example.test/a", {url("HTTPS://Example.test/a")}},
        {"mailto:someone@example.test", {url("mailto:someone@example.test")}},
        {"ftp://files.test/", {url("ftp://files.test/")}},
        {"ping -c 3 localhost", {command("ping -c 3 localhost", p.root())}},
        {"run.sh", {command("run.sh", p.root())}}, // a bare name is a command, not a file of some folder
        {app + "#-x -y", {program(app, {"-x", "-y"}, tools)}},
        {app + "#-x \"a b\"; rm -rf /", {program(app, {"-x", "a b;", "rm", "-rf", "/"}, tools)}},
        {app + "#-x#-y", {}},
        // Cut as the entry's icon is chosen: "##" counts as one "#", a "#" at the end cuts nothing off.
        {app + "##-x", {program(app, {"-x"}, tools)}},
        {app + "#-x#", {program(app, {"-x"}, tools)}},
        {app + "#", {}},
        {p.root() + "/tools/missing#-x", {}},
    };
    for (const Case& c : cases) {
        p.f.LinkTargets.Clear();
        p.f.LinkTargets.SetVar("My && link", c.target);
        click(p.f, &TForm4::MLinkOpen, " My && link ");
        EXPECT_EQ(p.take(), c.calls) << c.target.toStdString();
    }
    EXPECT_THROW(click(p.f, &TForm4::MLinkOpen, " Other"), core::EArgumentOutOfRangeException);
}

TEST(OpenCommands, ProgramsStartFromTheirFolderAndTheWideBuildWins)
{
    ShellPanel p;
    const QString dir = p.root() + "/progs/_Office/Writer";
    const QString exe = p.program("progs/_Office/Writer/Writer");
    p.f.ProgramPaths.SetVar("Writer", exe);
    click(p.f, &TForm4::MProgramOpen, " Writer");
    EXPECT_EQ(p.take(), QList<Call>{program(exe, {}, dir + "/")});

    const QString wide = p.program("progs/_Office/Writer/Writer64/Writer");
    click(p.f, &TForm4::MProgramOpen, " Writer");
    if (QSysInfo::currentCpuArchitecture().contains("64"))
        EXPECT_EQ(p.take(), QList<Call>{program(wide, {}, dir + "/Writer64/")});
    else
        EXPECT_EQ(p.take(), QList<Call>{program(exe, {}, dir + "/")});
}

TEST(OpenCommands, ShortcutsRunAsTheDesktopWould)
{
    ShellPanel p;
    const QString folder = p.tree.tree.mkdir("progs/Default");
    const QString doc = p.file("docs/plan.odt");
    const QString tool = p.program("bin/tool");
    p.file("progs/Default/Edit.desktop", "[Desktop Entry]\nExec=/usr/bin/editor --new %F\n");
    p.file("progs/Default/Work.desktop", "[Desktop Entry]\nExec=/usr/bin/editor\nPath=/srv/work\n");
    ASSERT_TRUE(QFile::link(doc, folder + "/Plan"));
    ASSERT_TRUE(QFile::link(tool, folder + "/Tool"));
    struct Case {
        const char* name;
        QList<Call> calls;
    };
    const Case cases[] = {
        {"Edit.desktop", {program("/usr/bin/editor", {"--new"}, folder)}},
        {"Work.desktop", {program("/usr/bin/editor", {}, "/srv/work")}},
        {"Plan", {file(doc)}},
        {"Tool", {program(tool, {}, p.root() + "/bin")}},
        {"Gone.desktop", {}},
    };
    for (const Case& c : cases) {
        p.f.ShortcutPaths.SetVar("Entry", folder + "/" + c.name);
        click(p.f, &TForm4::MInkOpen, " Entry");
        EXPECT_EQ(p.take(), c.calls) << c.name;
    }
}

TEST(ToolLaunchers, WebToolsOpenAtTheToolsHostAndTheServersPort)
{
    ShellPanel p;
    p.set("sbrowser", "0");
    struct Tool {
        void (TForm4::*handler)(QObject*);
        const char* path;
    };
    const Tool tools[] = {
        {&TForm4::MPHPMyAdmin, "/tavrix/phpmyadmin/index.php"}, {&TForm4::MPHPPgAdmin, "/tavrix/phppgadmin/index.php"},
        {&TForm4::MPHPRock, "/tavrix/rockmongo/index.php"},     {&TForm4::MPHPRedis, "/tavrix/phpredisadmin/"},
        {&TForm4::MAdminer, "/tavrix/adminer/index.php"},       {&TForm4::MPMcached, "/tavrix/pmcadmin/index.php"},
        {&TForm4::MWebgrind, "/tavrix/webgrind/index.php"},     {&TForm4::MPHPinfo, "/tavrix/phpinfo.php"},
    };
    for (const auto& [host, port, prefix] :
         {std::tuple{"127.0.0.1", "80", "http://127.0.0.1"}, std::tuple{"127.0.0.1", "8080", "http://127.0.0.1:8080"},
          std::tuple{"192.168.1.5", "80", "http://192.168.1.5"}}) {
        p.f.ToolsHost = host;
        p.set("httpport", port);
        for (const Tool& t : tools) {
            click(p.f, t.handler);
            EXPECT_EQ(p.take(), QList<Call>{url(QString(prefix) + t.path)}) << t.path;
        }
    }
}

TEST(ToolLaunchers, DesktopToolsStartWhatIsThereAndNameWhatIsNot)
{
    ShellPanel p;
    // HeidiSQL only when the tree has it; pgAdmin from its own folder.
    click(p.f, &TForm4::MHeidi);
    EXPECT_TRUE(p.take().isEmpty());
    const QString heidi = p.program("modules/heidisql/heidisql");
    click(p.f, &TForm4::MHeidi);
    EXPECT_EQ(p.take(), QList<Call>{program(heidi)});
    p.set("pg_driver", "PostgreSQL-15");
    click(p.f, &TForm4::MPgadmin);
    const QString bin = p.root() + "/modules/database/PostgreSQL-15/bin/";
    EXPECT_EQ(p.take(), QList<Call>{program(bin + "pgAdmin3", {}, bin)});

    // Nothing installed: a box names what was looked for and nothing starts.
    qunsetenv("TAVRIX_TERMINAL");
    for (auto handler : {&TForm4::MOpenCalc, &TForm4::MGodOpen, &TForm4::MCon1})
        click(p.f, handler);
    EXPECT_TRUE(p.take().isEmpty());
    ASSERT_EQ(p.boxes.shown.size(), 3);
    EXPECT_EQ(p.boxes.shown[0].text, "Not found: gnome-calculator, kcalc, galculator, xcalc");
    EXPECT_EQ(p.boxes.shown[1].text, "Not found: gnome-control-center, systemsettings, xfce4-settings-manager");
    EXPECT_EQ(p.boxes.shown[2].text, "Not found: x-terminal-emulator");

    // The first one found on the search path starts.
    const QString calc = p.program("xcalc", true);
    p.program("galculator", true);
    const QString settings = p.program("systemsettings", true);
    const QString terminal = p.program("x-terminal-emulator", true);
    click(p.f, &TForm4::MOpenCalc);
    click(p.f, &TForm4::MGodOpen);
    EXPECT_EQ(p.take(), (QList<Call>{program(p.bin.file("galculator")), program(settings)}));
    (void)calc;

    // The console opens where the servers see the tree while they run, else in the program folder;
    // the tree's own console comes before the desktop's terminal.
    p.set("progdir", "/run/vd");
    p.f.ServerState = stRunning;
    click(p.f, &TForm4::MCon1);
    p.f.ServerState = stStopped;
    click(p.f, &TForm4::MCon1);
    const QString own = p.program("modules/conemu/conemu");
    click(p.f, &TForm4::MCon1);
    EXPECT_EQ(p.take(), (QList<Call>{program(terminal, {}, "/run/vd"), program(terminal, {}, p.root()),
                                     program(own, {"/Single"}, p.root())}));
}

TEST(ToolLaunchers, FoldersDonationAndWindows)
{
    ShellPanel p;
    p.set("sfilebrowser", "0");
    p.set("sbrowser", "0");
    p.f.RealSiteDir = p.root() + "/nosites";
    click(p.f, &TForm4::HTML1Click);
    p.f.RealSiteDir = p.root() + "/domains";
    click(p.f, &TForm4::HTML1Click);
    click(p.f, &TForm4::HTML2Click);
    click(p.f, &TForm4::MPay);
    EXPECT_EQ(p.take(),
              (QList<Call>{explore(p.root() + "/domains"), explore("/"), url("https://tavrix.example.org/donate/")}));

    TForm5 about;
    TForm13 converter;
    auto* edit = new QLineEdit(&converter);
    edit->setObjectName("Edit1");
    click(p.f, &TForm4::MAbout);
    EXPECT_TRUE(about.isVisible());
    click(p.f, &TForm4::PNE);
    EXPECT_TRUE(converter.isVisible());
    converter.showMinimized();
    click(p.f, &TForm4::PNE);
    EXPECT_TRUE(converter.isVisible());
    EXPECT_FALSE(converter.isMinimized());
}

TEST(ConfigOpeners, TemplatesOfEachServerInOrder)
{
    ShellPanel p;
    const QString c = p.root() + "/userdata/config/";
    struct Case {
        traymenu::ConfigKind kind;
        const char* key;
        const char* value;
        QStringList files;
    };
    using K = traymenu::ConfigKind;
    const Case cases[] = {
        {K::WebServer, "httpdriver", "Apache-2.4", {"Apache-2.4_vhost.conf", "Apache-2.4_server.conf"}},
        {K::WebServer, "httpdriver", "Nginx-1.22", {"Nginx-1.22_vhost.conf", "Nginx-1.22_server.conf"}},
        {K::WebServer,
         "httpdriver",
         "apache-2.4-NGINX-1.22",
         {"apache-2.4-NGINX-1.22_vhostn.conf", "apache-2.4-NGINX-1.22_servern.conf",
          "apache-2.4-NGINX-1.22_vhosta.conf", "apache-2.4-NGINX-1.22_servera.conf"}},
        {K::Php, "phpdriver", "PHP-8.2", {"PHP-8.2_php.ini"}},
        {K::Redis, "redisdriver", "Redis-7", {"Redis-7.conf"}},
        {K::MySql, "mysql_driver", "MariaDB-10.11", {"MariaDB-10.11_my.ini"}},
        {K::PostgreSql, "pg_driver", "PostgreSQL-15", {"PostgreSQL-15_postgresql.conf", "PostgreSQL-15_pg_hba.conf"}},
        {K::MongoDb, "mongo_driver", "MongoDB-6", {"MongoDB-6.conf"}},
        {K::Dns, "dnsdriver", "Bind-9", {"Bind-9_server.conf", "Bind-9_zone.conf"}},
    };
    for (const Case& k : cases) {
        p.set(k.key, k.value);
        QStringList expected;
        for (const QString& f : k.files)
            expected << c + f;
        EXPECT_EQ(traymenu::configTemplates(k.kind, p.f.Settings(), p.root()), expected) << k.value;
    }
}

TEST(ConfigOpeners, EditorAssociationOrDesktopEditorPerFile)
{
    ShellPanel p;
    p.set("pg_driver", "PG");
    const QString conf = p.file("userdata/config/PG_postgresql.conf");
    const QString hba = p.file("userdata/config/PG_pg_hba.conf");
    const QString editor = p.program("tools/editor");

    // The user's editor gets each file as its one argument.
    p.set("stext", "1");
    p.set("wtextred", editor);
    click(p.f, &TForm4::Mini2);
    EXPECT_EQ(p.take(), (QList<Call>{program(editor, {conf}), program(editor, {hba})}));

    // No usable editor of the user's (or stext off): the desktop's program for the type, else a text editor.
    const QString gedit = p.program("gedit", true);
    for (const QString& own : {QString(), p.root() + "/tools/none", p.root() + "/tools"}) {
        p.set("wtextred", own);
        p.shell.associated = {"conf"};
        click(p.f, &TForm4::Mini2);
        EXPECT_EQ(p.take(), (QList<Call>{file(conf), file(hba)})) << own.toStdString();
        p.shell.associated = {};
        click(p.f, &TForm4::Mini2);
        EXPECT_EQ(p.take(), (QList<Call>{program(gedit, {conf}, p.root()), program(gedit, {hba}, p.root())}))
            << own.toStdString();
    }
    p.set("stext", "0");
    p.set("wtextred", editor);
    QFile::remove(conf);
    click(p.f, &TForm4::Mini2);
    EXPECT_EQ(p.take(), QList<Call>{program(gedit, {hba}, p.root())}) << "a missing template is skipped";

    // Without any editor: a box, nothing started.
    QFile::remove(gedit);
    click(p.f, &TForm4::Mini2);
    EXPECT_TRUE(p.take().isEmpty());
    ASSERT_EQ(p.boxes.shown.size(), 1);
    EXPECT_EQ(p.boxes.shown[0].text, "Not found: gnome-text-editor, gedit, kate, mousepad, xed");

    // A setting that is no flag ends the command before anything starts.
    p.set("stext", "yes");
    p.file("userdata/config/PG_postgresql.conf");
    EXPECT_THROW(click(p.f, &TForm4::Mini2), core::ESettingError);
    EXPECT_TRUE(p.take().isEmpty());
}

TEST(ConfigOpeners, HostsFileOpensOnlyInATextEditorElseABoxNamesTheEditorsLookedFor)
{
    ShellPanel p;
    p.set("stext", "0");
    p.shell.associated = {""}; // the desktop has a program for the type: it is never asked
    const QString hosts = p.text("hostsfile");
    click(p.f, &TForm4::MHopen);
    EXPECT_TRUE(p.take().isEmpty()) << "no editor: nothing starts";
    ASSERT_EQ(p.boxes.shown.size(), 1);
    EXPECT_EQ(p.boxes.shown[0].text, "Not found: gnome-text-editor, gedit, kate, mousepad, xed");
    const QString kate = p.program("kate", true);
    click(p.f, &TForm4::MHopen);
    EXPECT_EQ(p.take(), QList<Call>{program(kate, {hosts}, p.root())});
    EXPECT_EQ(p.boxes.shown.size(), 1);
}

TEST(ConfigOpeners, SavedMailsOnlyFromTheMailFolderAndOnlyToAnEditor)
{
    ShellPanel p;
    p.set("stext", "0");
    p.shell.associated = {"eml", "sh"};
    const QString kate = p.program("kate", true);
    const QString mail = p.file("userdata/temp/email/20260101-1.eml");
    p.file("userdata/temp/secret.txt");
    ASSERT_TRUE(QFile::link(p.root() + "/userdata/temp/secret.txt", p.root() + "/userdata/temp/email/link.eml"));
    p.tree.tree.mkdir("userdata/temp/email/folder.eml");
    for (const char* refused :
         {"../secret.txt", "x/../../secret.txt", "..", "", "gone.eml", "link.eml", "folder.eml"}) {
        p.f.Email(&p.f, refused);
        EXPECT_TRUE(p.take().isEmpty()) << refused;
    }
    p.f.Email(&p.f, "20260101-1.eml");
    EXPECT_EQ(p.take(), QList<Call>{program(kate, {mail}, p.root())});
}

TEST(DesktopShell, StartsARealProgramFromItsArgumentList)
{
    testsupport::TempTree t;
    platform::DesktopShell shell;
    // The argument with a quote and a semicolon reaches the program as one argument, unrun.
    shell.startProgram("/bin/sh", {"-c", "printf '%s' \"$1\" > out.txt", "sh", "a\"b; touch bad"}, t.path());
    ASSERT_TRUE(testsupport::waitUntil([&] { return t.read("out.txt") == "a\"b; touch bad"; }));
    EXPECT_FALSE(QFile::exists(t.file("bad")));
    shell.runCommandLine("echo ran > cmd.txt", t.path());
    ASSERT_TRUE(testsupport::waitUntil([&] { return t.read("cmd.txt") == "ran\n"; }));
}
