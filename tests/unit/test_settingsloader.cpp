/*
 * Runs LoadSettings against throwaway program folders and checks the settings map, the separate
 * result fields and the errors it raises. Most tests change the fields of a Tree, whose load()
 * writes them out as the profile, init.ini and the English language file before calling the
 * loader. Because the files are written anew on each load, one Tree can serve several loads with
 * different values. Tests that set environment variables or the global root folder undo this
 * afterwards, since that state is shared by the whole process.
 */
#include "core/Globals.h"
#include "core/SettingsLoader.h"
#include "core/Text.h"
#include "core/VirtualDriveRule.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QMap>

using core::ESettingsError;
using core::LoaderInput;
using core::LoaderResult;
using core::LoadSettings;
using testsupport::TempTree;

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace
{

// A program folder with a profile, init.ini, two languages and some module versions. Profile keys
// can be overridden per test; the rest of the files are given whole.
struct Tree {
    TempTree tree;
    // A test overrides a key by assigning to it and makes the key absent from the profile with
    // remove(); an empty value still writes the line "key=".
    QMap<QString, QString> main{{"crdisk", "0"},
                                {"vdisk", "W"},
                                {"webdir", "domains"},
                                {"cgiprocess", "2"},
                                {"ip", "*"},
                                {"mysql_driver", "MariaDB-10.11"},
                                {"pg_driver", "PostgreSQL-15"},
                                {"mongo_driver", ""},
                                {"dnsdriver", "none"},
                                {"memcachedriver", "memcached-1.6"},
                                {"redisdriver", "Redis-7.0"},
                                {"httpdriver", "Apache-9.9"},
                                {"textred", "%RealProgDir%/tools/ed"},
                                {"browser", ""},
                                {"filebrowser", "/usr/bin/fm"}};
    // This text and the two after it are appended to the profile as they stand, so each must bring
    // its own section header and end with a line break.
    QByteArray ports = "[ports]\nhttpport=80\nmysqlport=3306\n";
    QByteArray ftp = "[ftp]\nftp=1\n";
    QByteArray sendmail = "[sendmail]\nsmtp_port=\"25\"\n";
    QByteArray init = "[main]\nprofile=\"Default\"\nlang=English\ncheckupdate=0\n";
    QByteArray english =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<lang><sv1>Start%servers</sv1><sv2>Выход</sv2></lang>\n";

    // Only some of the drivers named in the profile get a folder: MariaDB and memcached do,
    // PostgreSQL-15 does not, and modules/redis exists without a Redis-7.0 inside. The module
    // check relies on these gaps. Russian.xml is written once here, as load() rewrites only the
    // English file.
    Tree()
    {
        tree.mkdir("modules/database/MariaDB-10.11");
        tree.mkdir("modules/memcached/memcached-1.6");
        tree.mkdir("modules/redis");
        tree.write("modules/system/langs/Russian.xml", "<r><sv1>Старт</sv1></r>");
    }

    // VirtualDiskNeeded and DebugMode are left at their defaults; tests that need them change the
    // returned copy.
    LoaderInput input() const
    {
        LoaderInput in;
        in.RootDir = tree.path();
        in.ProfileName = "Default";
        in.InstallKey = "0123456789ABCDEF";
        return in;
    }

    // Always writes Default.ini, whatever in.ProfileName says, so an input with another profile
    // name would not find what this tree describes.
    LoaderResult load(const LoaderInput& in)
    {
        QByteArray profile = "[main]\n";
        for (auto it = main.cbegin(); it != main.cend(); ++it)
            profile += it.key().toUtf8() + "=" + it.value().toUtf8() + "\n";
        tree.write("userdata/profiles/Default.ini", profile + ports + ftp + sendmail);
        tree.write("userdata/init.ini", init);
        tree.write("modules/system/langs/English.xml", english);
        return LoadSettings(in);
    }
    LoaderResult load() { return load(input()); }
};

// Cuts count keys starting at position from, in the map's own order, so a block of settings can be
// compared by place as well as by name.
QStringList keysFrom(const core::TAssocArray& m, int from, int count)
{
    return m.keys().mid(from, count);
}

} // namespace

TEST(SettingsLoader, KeysComeInTheFixedOrderWhateverTheFileOrder)
{
    Tree t; // the profile is written sorted by name, not in the reading order
    t.ports = "[ports]\nmysqlport=3306\nhttpport=80\n";
    t.ftp = "[ftp]\nftpcommandtimeout=300\nftp=1\n";
    const LoaderResult r = t.load();
    const auto& s = r.Settings;

    // The positions below add up from the block sizes: 53 main keys, 4 from ports and ftp, 9
    // sendmail, 15 init, 13 derived and 2 language keys make 96. A key added to one block moves
    // every later start, so the numbers must be changed together.
    const QStringList& mainKeys = core::profileMainKeys();
    ASSERT_EQ(mainKeys.size(), 53);
    EXPECT_EQ(keysFrom(s, 0, 53), mainKeys);
    // Ports and ftp have no fixed list: their keys keep the order of the file, so the swapped
    // lines above show up swapped here.
    EXPECT_EQ(keysFrom(s, 53, 4), QStringList({"mysqlport", "httpport", "ftpcommandtimeout", "ftp"}));
    EXPECT_EQ(keysFrom(s, 57, 9), core::profileSendmailKeys());
    EXPECT_EQ(keysFrom(s, 66, 15), core::initMainKeys());
    EXPECT_EQ(keysFrom(s, 81, 13),
              QStringList({"real_ip", "hostsfile", "path", "wtextred", "wbrowser", "wfilebrowser", "realwebdir",
                           "progdir", "sprogdir", "dprogdir", "dsprogdir", "sitedir", "ssitedir"}));
    EXPECT_EQ(keysFrom(s, 94, 2), QStringList({"sv1", "sv2"}));
    EXPECT_EQ(s.Length(), 96);

    // Keys the files lack are present and empty; a port the file lacks is absent.
    EXPECT_EQ(s.GetVar("fzone"), "");
    EXPECT_EQ(s.GetVar("auth_password"), "");
    EXPECT_EQ(s.GetVar("smtp_port"), "25");
    EXPECT_FALSE(s.IsSet("sftpport"));
}

TEST(SettingsLoader, DerivedPathsForEachDriveMode)
{
    Tree t;
    // virtualDrivePath builds on this variable, so pointing it into the tree makes the expected
    // link path known and keeps it out of the user's real runtime folder.
    qputenv("XDG_RUNTIME_DIR", t.tree.path().toUtf8());
    const QString root = t.tree.path();
    const QString link = t.tree.path() + "/tavrix/w";
    // The profile says "W" but the drive name is used in lower case. ASSERT stops the test here,
    // as the expected values below are built on this path.
    ASSERT_EQ(core::virtualDrivePath("w"), link);

    struct Case {
        const char* crdisk;
        bool needed;
        const char* webdir;
        bool virtualDrive;
    };
    // Mode 0 does not use the drive even when it is needed, mode 1 uses it only when needed, and
    // the other numbers tried, 7 and -1 included, act like 2. An absolute webdir does not change
    // that choice.
    const Case cases[] = {
        {"0", true, "domains", false},   {"1", false, "domains", false}, {"1", true, "domains", true},
        {"2", false, "domains", true},   {"7", false, "domains", true},  {"-1", false, "domains", true},
        {"0", false, "/srv/www", false}, {"2", false, "/srv/www", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("crdisk %1 needed %2 webdir %3").arg(c.crdisk).arg(c.needed).arg(c.webdir).toStdString());
        t.main["crdisk"] = c.crdisk;
        t.main["webdir"] = c.webdir;
        LoaderInput in = t.input();
        in.VirtualDiskNeeded = c.needed;
        const LoaderResult r = t.load(in);
        const auto& s = r.Settings;
        const QString webdir = c.webdir;
        const bool absolute = webdir.startsWith('/');
        const QString prog = c.virtualDrive ? link : root;

        EXPECT_EQ(s.GetVar("vdisk"), "w");
        EXPECT_EQ(s.GetVar("progdir"), prog);
        EXPECT_EQ(s.GetVar("sprogdir"), prog);
        EXPECT_EQ(s.GetVar("dprogdir"), prog);
        // Without the drive each slash is doubled, so a root of /tmp/x gives //tmp//x, while the
        // link path keeps its single slashes.
        EXPECT_EQ(s.GetVar("dsprogdir"), c.virtualDrive ? link : QString(root).replace("/", "//"));
        EXPECT_EQ(s.GetVar("realwebdir"), webdir);
        // RealSiteDir stays under the real root even when the drive is in use; only sitedir and
        // ssitedir go through the link.
        EXPECT_EQ(r.RealSiteDir, absolute ? webdir : root + "/domains");
        EXPECT_EQ(s.GetVar("sitedir"), absolute ? webdir : prog + "/domains");
        EXPECT_EQ(s.GetVar("ssitedir"), s.GetVar("sitedir"));
    }
    qunsetenv("XDG_RUNTIME_DIR");
}

TEST(SettingsLoader, OtherDerivedKeysAndModuleCheck)
{
    Tree t;
    // The override is needed only during this load and is removed before the second load, which
    // must fall back to /etc/hosts.
    qputenv("TAVRIX_HOSTS_FILE", "/tmp/test-hosts");
    LoaderResult r = t.load();
    qunsetenv("TAVRIX_HOSTS_FILE");
    const auto& s = r.Settings;
    EXPECT_EQ(s.GetVar("real_ip"), "*");
    EXPECT_EQ(s.GetVar("hostsfile"), "/tmp/test-hosts");
    EXPECT_EQ(s.GetVar("path"), "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin");
    // %RealProgDir% is replaced by the program folder, while a path without it, such as the file
    // browser's, comes through unchanged.
    EXPECT_EQ(s.GetVar("wtextred"), t.tree.path() + "/tools/ed");
    EXPECT_EQ(s.GetVar("wbrowser"), "");
    EXPECT_EQ(s.GetVar("wfilebrowser"), "/usr/bin/fm");
    EXPECT_FALSE(r.HostsWritable);

    EXPECT_EQ(s.GetVar("mysql_driver"), "MariaDB-10.11"); // folder exists
    EXPECT_EQ(s.GetVar("pg_driver"), "none");             // folder missing
    EXPECT_EQ(s.GetVar("mongo_driver"), "");              // names the kind's folder itself
    EXPECT_EQ(s.GetVar("dnsdriver"), "none");             // stays: no modules/dns/none
    EXPECT_EQ(s.GetVar("memcachedriver"), "memcached-1.6");
    // The parent folder modules/redis exists, but that is not enough: the version's own folder is
    // missing, so the driver becomes "none".
    EXPECT_EQ(s.GetVar("redisdriver"), "none");
    EXPECT_EQ(s.GetVar("httpdriver"), "Apache-9.9"); // web server and PHP are not checked

    r = t.load();
    EXPECT_EQ(r.Settings.GetVar("hostsfile"), "/etc/hosts");
}

TEST(SettingsLoader, CgiProcessIsAtLeastOne)
{
    Tree t;
    // Values below 1 are raised to 1, so -3 gives "1", while 4 stays. Text that is no number is an
    // error instead, as the test of unusable values shows.
    for (const auto& [in, out] : {std::pair{"0", "1"}, {"-3", "1"}, {"1", "1"}, {"4", "4"}}) {
        t.main["cgiprocess"] = in;
        EXPECT_EQ(t.load().Settings.GetVar("cgiprocess"), out) << in;
    }
}

TEST(SettingsLoader, PortAndFtpLinesAreCutLikeTheFileShowsThem)
{
    Tree t;
    // Blanks around "=" and the quotes are dropped from httpport. A second separate "=" as in
    // x=a=b leaves the value empty, and y without "=" gives no key at all.
    t.ports = "[ports]\nhttpport = \"8080\"\nx=a=b\ny\nz=\ndouble==7\n=5\n";
    // The section is found although it is written in capitals; only the key keeps its spelling.
    t.ftp = "[FTP]\nFtp=\"0\"\n";
    const auto s = t.load().Settings;
    EXPECT_EQ(s.GetVar("httpport"), "8080");
    EXPECT_EQ(s.GetVar("x"), "");
    EXPECT_FALSE(s.IsSet("y"));
    EXPECT_EQ(s.GetVar("z"), "");
    EXPECT_EQ(s.GetVar("double"), "7"); // one "==" counts as "="
    EXPECT_EQ(s.GetVar(""), "5");       // the key is whatever stands before "="
    EXPECT_EQ(s.GetVar("Ftp"), "0");    // key names as written
}

TEST(SettingsLoader, LanguageTexts)
{
    Tree t;
    // The root element's name does not matter: language here, lang and r in the other files. Each
    // "%" in a text becomes a line break, so "100%%" ends in two.
    t.english = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<language>\n  <sv1>Start%the servers</sv1>\n  <balloon>from the language</balloon>\n"
                "  <sv3>100%%</sv3>\n</language>\n";
    const auto s = t.load().Settings;
    EXPECT_EQ(s.GetVar("sv1"), "Start\nthe servers");
    EXPECT_EQ(s.GetVar("sv3"), "100\n\n");
    // A language key named like a setting replaces it where it stands.
    EXPECT_EQ(s.GetVar("balloon"), "from the language");
    EXPECT_EQ(s.keys().indexOf("balloon"), core::profileMainKeys().indexOf("balloon"));
}

TEST(SettingsLoader, GlobalsFromInitIni)
{
    Tree t;
    // Names are listed ignoring case. An .xml ending is cut off in either case, but another file
    // in the folder is listed with its full name.
    t.tree.write("modules/system/langs/readme.txt", "");
    t.tree.write("modules/system/langs/ukrainian.XML", "<u/>");

    t.init = "[main]\nlang=English\ncheckupdate=0\n";
    LoaderResult r = t.load();
    // The default login and password are the same word: the first eight hex digits of the MD5 of
    // the install key followed by "web", in lower case.
    const QString word = core::Md5Hex("0123456789ABCDEFweb").left(8).toLower();
    EXPECT_EQ(r.WebPanelPort, "1515");
    EXPECT_EQ(r.WebPanelLogin, word);
    EXPECT_EQ(r.WebPanelPassword, word);
    EXPECT_FALSE(r.WebPanelEnabled);
    EXPECT_EQ(r.DnsTtl, "60");
    EXPECT_EQ(r.LangName, "English");
    EXPECT_EQ(r.LanguageNames, QStringList({"English", "readme.txt", "Russian", "ukrainian"}));

    // Without a lang line the language is Russian, so sv1 comes from the Russian file. The ttl
    // "0120" is read as decimal and gives 120, without its leading zero.
    t.init = "[main]\nport=2020\nlogin=admin\npass=\"p w\"\nweb=1\nttl=0120\ncheckupdate=TRUE\n";
    r = t.load();
    EXPECT_EQ(r.WebPanelPort, "2020");
    EXPECT_EQ(r.WebPanelLogin, "admin");
    EXPECT_EQ(r.WebPanelPassword, "p w");
    EXPECT_TRUE(r.WebPanelEnabled);
    EXPECT_EQ(r.DnsTtl, "120");
    EXPECT_EQ(r.LangName, "Russian");
    EXPECT_TRUE(r.CheckUpdate);
    EXPECT_EQ(r.Settings.GetVar("sv1"), "Старт");

    // Empty login and password (the settings window's cleared fields) mean no password, not the
    // installation's word; the page then answers this computer only.
    t.init = "[main]\nlang=English\nlogin=\npass=\"\"\nweb=yes\nttl=soon\ncheckupdate=0\n";
    r = t.load();
    EXPECT_EQ(r.WebPanelLogin, "");
    EXPECT_EQ(r.WebPanelPassword, "");
    EXPECT_FALSE(r.WebPanelEnabled);
    EXPECT_EQ(r.DnsTtl, "60");
}

TEST(SettingsLoader, UnusableValuesAndFilesRaise)
{
    struct Case {
        const char* what;
        std::function<void(Tree&)> spoil;
    };
    // A missing crdisk raises, unlike many other profile keys, which are simply present and empty
    // when the file lacks them.
    const Case cases[] = {
        {"crdisk not a number", [](Tree& t) { t.main["crdisk"] = "one"; }},
        {"crdisk missing", [](Tree& t) { t.main.remove("crdisk"); }},
        {"cgiprocess not a number", [](Tree& t) { t.main["cgiprocess"] = "2x"; }},
        {"checkupdate not a flag", [](Tree& t) { t.init = "[main]\nlang=English\ncheckupdate=yes\n"; }},
        {"a profile switch not a flag", [](Tree& t) { t.main["debugmode"] = "yes"; }},
        {"language file malformed", [](Tree& t) { t.english = "<lang><sv1>open</lang>"; }},
        {"language file missing", [](Tree& t) { t.init = "[main]\nlang=Klingon\ncheckupdate=0\n"; }},
    };
    for (const Case& c : cases) {
        // A new tree for each case keeps one spoiled value from causing the next case's error.
        Tree t;
        c.spoil(t);
        EXPECT_THROW(t.load(), ESettingsError) << c.what;
    }

    Tree t;
    // LoadSettings is called directly here, so only init.ini is put in place, without the other
    // files load() would write.
    t.tree.write("userdata/init.ini", t.init);
    LoaderInput in = t.input();
    in.ProfileName = "Missing";
    EXPECT_THROW(LoadSettings(in), ESettingsError);
}

// Log files, module folders and the deletion of all logs are named by the server versions: each one
// must be a folder name, or the profile does not load and the error names the key.
TEST(SettingsLoader, ServerVersionsAreFolderNames)
{
    const char* keys[] = {"httpdriver",   "phpdriver",      "mysql_driver", "pg_driver",
                          "mongo_driver", "memcachedriver", "redisdriver",  "dnsdriver"};
    // Covers both kinds of slash, absolute paths, a trailing slash and names made of or ending in
    // dots.
    const char* refused[] = {"../../../x/victim", "/tmp/x", "a/b", "..", ".", "x..", "sub\\..\\x", "PHP-8.2/"};
    for (const char* key : keys) {
        for (const char* value : refused) {
            // Built anew for every pair, so the error can only name the key under test and not one
            // left over from an earlier round.
            Tree t;
            t.main[key] = value;
            try {
                t.load();
                // ADD_FAILURE does not end the test, so all 64 pairs are tried and each value that
                // loads is reported.
                ADD_FAILURE() << key << "=" << value << " was loaded";
            } catch (const ESettingsError& e) {
                EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("\"%1\"").arg(key))) << e.what();
            }
        }
        // Empty and "none" are accepted as well, and so are blanks and parentheses. A version
        // without a folder still loads.
        for (const char* value : {"", "none", "Nginx-Apache-1.24", "MariaDB-10.11", "v 1.2 (x64)"}) {
            Tree t;
            t.main[key] = value;
            EXPECT_NO_THROW(t.load()) << key << "=" << value;
        }
    }
}

TEST(SettingsLoader, ShippedDefaultTreeLoads)
{
    TempTree tree;
    // TAVRIX_SOURCE_DIR has to be defined by the build as a string literal, since it is joined to
    // the next literal at compile time. The files are copied so that the load runs in a temporary
    // folder and not in the source tree.
    const QString stack = QStringLiteral(TAVRIX_SOURCE_DIR "/stack/");
    for (const char* rel : {"userdata/init.ini", "userdata/profiles/Default.ini", "modules/system/langs/Russian.xml",
                            "modules/system/langs/English.xml", "modules/system/langs/Ukrainian.xml"})
        tree.write(rel, testsupport::readFile(stack + rel));

    LoaderInput in;
    in.RootDir = tree.path();
    in.ProfileName = "Default";
    in.InstallKey = "key";
    const LoaderResult r = LoadSettings(in);
    EXPECT_EQ(r.LangName, "Russian"); // the first init.ini leaves the language to the first start
    EXPECT_EQ(r.LanguageNames, QStringList({"English", "Russian", "Ukrainian"}));
    EXPECT_EQ(r.Settings.GetVar("progdir"), tree.path());
    EXPECT_EQ(r.Settings.GetVar("sitedir"), tree.path() + "/domains");
    EXPECT_EQ(r.Settings.GetVar("httpport"), "80");
    EXPECT_FALSE(r.Settings.GetVar("sv1").isEmpty());
}

TEST(SettingsLoader, DebugRunLogsItsSteps)
{
    Tree t;
    // main.log is written under the global root folder, so the root points at this tree during the
    // load. It is cleared afterwards, because the folder goes away with the test.
    core::globals().RootDir = t.tree.path();
    LoaderInput in = t.input();
    in.DebugMode = true;
    t.load(in);
    core::globals().RootDir.clear();

    const QStringList lines = QString::fromUtf8(t.tree.read("userdata/logs/main.log")).split('\n', Qt::SkipEmptyParts);
    QStringList texts;
    // The time stamp is 19 characters long; the two blanks that follow it stay in the text and are
    // part of the expected lines.
    for (const QString& line : lines)
        texts << line.mid(19); // after "yyyy-mm-dd hh:mm:ss"
    // The order is checked too. The language file is read last, after the derived variables are
    // formed, which matches its keys standing at the end of the settings.
    EXPECT_EQ(texts, QStringList({"  Начало процесса чтения настроек", "  Конец процесса чтения настроек",
                                  "  Проверка доступности HOSTS файла", "  Формирование переменных",
                                  "  Применение темы оформления", "  Чтение языкового файла"}));
}
