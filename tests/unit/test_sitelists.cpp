#include "core/Globals.h"
#include "core/HostNames.h"
#include "core/SettingsLoader.h"
#include "core/SiteLists.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QThread>

#include <functional>
#include <initializer_list>
#include <vector>

using core::BuildSiteTables;
using core::SiteListInput;
using core::SiteTables;
using testsupport::TempTree;

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace
{

QStringList entries(const core::TAssocArray& m)
{
    QStringList out;
    for (const QString& k : m.keys())
        out << k + "=" + m.GetVar(k);
    return out;
}

// A program folder with the sites folder "domains" and the lists of profile "P".
struct Sites {
    TempTree tree;
    SiteListInput in;

    Sites()
    {
        in.RootDir = tree.path();
        in.ProfileName = "P";
        in.webdir = "domains";
        in.RealSiteDir = tree.path() + "/domains";
        in.ssitedir = "/srv/link/domains";
        in.folders = "public_html htdocs";
        core::globals().RootDir = tree.path();
    }
    ~Sites() { core::globals().RootDir.clear(); }

    QString site(const QString& rel) const { return tree.mkdir("domains/" + rel); }
    void domains(const QByteArray& text) const { tree.write("userdata/profiles/P_domains.txt", text); }
    void aliases(const QByteArray& text) const { tree.write("userdata/profiles/P_aliases.txt", text); }
    QString log() const { return QString::fromUtf8(tree.read("userdata/logs/main.log")); }

    SiteTables build(const char* crdomain)
    {
        in.crdomain = crdomain;
        return BuildSiteTables(in);
    }
};

} // namespace

namespace
{

// Labels of the given lengths joined by dots.
QString labels(std::initializer_list<int> sizes)
{
    QStringList parts;
    for (const int n : sizes)
        parts << QString(n, QLatin1Char('a'));
    return parts.join('.');
}

} // namespace

TEST(HostNames, Rule)
{
    const QString longest = labels({63, 63, 63, 61}); // 253 characters
    for (const QString& good :
         {QString("example.local"), QString("Test"), QString("a-b.c"), QString("x1"), QString("1a"),
          QString("xn--bcher-kva.local"), QString("1-2.x9"), QString("site.123"), labels({63}) + ".local", longest})
        EXPECT_TRUE(core::IsValidHostName(good)) << good.toStdString();
    // Longer than the DNS allows, a label of 64, empty labels, a label ending or starting with "-".
    for (const QString& bad : {labels({63, 63, 63, 62}), labels({64}) + ".local", QString("a..b.local"),
                               QString("a.local."), QString("ab.c-"), QString("x-.local"), QString("a.-b.local")})
        EXPECT_FALSE(core::IsValidHostName(bad)) << bad.toStdString();
    for (const char* bad : {"", ".", "..", "_private", "-x", ".git", "127.0.0.1", "2014-05", "a b", "a_b.local",
                            "ex\xc3\xa4mple", "a;b", "a/b", "*.x.local", "a\nb"})
        EXPECT_FALSE(core::IsValidHostName(QString::fromUtf8(bad))) << bad;

    EXPECT_TRUE(core::IsValidAliasName("*.site.local"));
    EXPECT_TRUE(core::IsValidAliasName("web.site.local"));
    EXPECT_TRUE(core::IsValidAliasName("*." + labels({63, 63, 63, 59}))); // 253 with the wildcard
    for (const QString& bad : {QString("*."), QString("*"), QString("*.-x"), QString("**.x"), QString("x.*.local"),
                               QString(" web.local"), QString("*.a..b"), "*." + labels({63, 63, 63, 60})})
        EXPECT_FALSE(core::IsValidAliasName(bad)) << bad.toStdString();

    // Only names meant as sites, which a server would refuse, are worth a log line when skipped.
    for (const QString& meant : {QString("a..b.local"), QString("x-.local"), labels({64}), labels({63, 63, 63, 62})})
        EXPECT_TRUE(core::LooksLikeHostName(meant)) << meant.toStdString();
    for (const char* other : {"example.local", ".git", "_private", "-x", "127.0.0.1", "a b"})
        EXPECT_FALSE(core::LooksLikeHostName(other)) << other;
}

TEST(SiteLists, ScanTakesValidFolderNamesSortedIgnoringCase)
{
    Sites s;
    for (const char* name :
         {"Test", "example.local", "_private", "-x", ".git", "127.0.0.1", "with blank", "a..b.local", "x-.local"})
        s.site(name);
    s.site("example.local/htdocs");
    s.site("Test/docs");
    s.tree.write("domains/file.local", "not a folder");

    const SiteTables t = s.build("0");
    EXPECT_EQ(entries(t.dm1), QStringList({"example.local=example.local", "Test=Test"}));
    EXPECT_EQ(entries(t.dm2),
              QStringList({"example.local=/srv/link/domains/example.local/htdocs", "Test=/srv/link/domains/Test"}));
    EXPECT_EQ(entries(t.dm3), QStringList({"example.local=" + s.in.RealSiteDir + "/example.local/htdocs",
                                           "Test=" + s.in.RealSiteDir + "/Test"}));
    EXPECT_EQ(t.alias1.Length(), 0);
    // Folders meant as sites whose names the servers would refuse are named in the log, no others.
    const QString log = s.log();
    for (const char* meant : {"a..b.local", "x-.local"})
        EXPECT_TRUE(log.contains(QStringLiteral("Skipped the folder \"%1\" of the sites folder").arg(meant)))
            << log.toStdString();
    for (const char* other : {".git", "_private", "-x", "127.0.0.1", "with blank"})
        EXPECT_FALSE(log.contains(other)) << log.toStdString();
}

TEST(SiteLists, FolderPreferencesAreTriedInOrderAndCleaned)
{
    Sites s;
    s.site("a.local/htdocs");
    s.site("a.local/public_html");
    s.site("b.local/www/html");
    s.in.folders = "  \\www/html\\   /public_html/ htdocs ";
    const SiteTables t = s.build("0");
    EXPECT_EQ(t.dm3.GetVar("a.local"), s.in.RealSiteDir + "/a.local/public_html");
    EXPECT_EQ(t.dm3.GetVar("b.local"), s.in.RealSiteDir + "/b.local/www/html");
}

TEST(SiteLists, ListEntriesGroupsAndSharedFolders)
{
    Sites s;
    s.site("shared");
    s.site("b");
    s.site("legacy/web");
    s.site("My Site");
    s.domains("a.example.local;/shared\n"
              "\n"
              "site.local;/b/\n"
              "b.example.local;/shared\n"
              "  old.local ; \\legacy\\web  \n"
              "gone.local;/missing\n"
              "one.local\n"
              "three.local;/b;x\n"
              " ;/b\n"
              "-bad.local;/b\n"
              "under_score.local;/b\n"
              "my.local;\"/My Site\"\n"); // the settings window quotes a folder with a blank
    s.site("scanned.local");              // mode 1 never scans

    const SiteTables t = s.build("1");
    EXPECT_EQ(entries(t.dm1), QStringList({"example.local=a.example.local;b.example.local", "site.local=site.local",
                                           "old.local=old.local", "my.local=my.local"}));
    EXPECT_EQ(entries(t.dm2),
              QStringList({"a.example.local=/srv/link/domains/shared", "site.local=/srv/link/domains/b",
                           "b.example.local=/srv/link/domains/shared", "old.local=/srv/link/domains/legacy/web",
                           "my.local=/srv/link/domains/My Site"}));
    EXPECT_EQ(t.dm3.GetVar("site.local"), s.in.RealSiteDir + "/b");
    EXPECT_EQ(entries(t.alias1), QStringList({"b.example.local=a.example.local"}));
    EXPECT_EQ(entries(t.alias2), QStringList({"a.example.local=b.example.local "}));

    const QString log = s.log();
    EXPECT_TRUE(log.contains("\"-bad.local\"")) << log.toStdString();
    EXPECT_TRUE(log.contains("\"under_score.local\"")) << log.toStdString();
    EXPECT_FALSE(log.contains("gone.local")); // skipped silently: the Part's own rules
}

TEST(SiteLists, ListAndScanTogether)
{
    Sites s;
    s.site("_custom"); // no host name: never scanned itself
    s.site("example.local");
    s.site("other.local");
    s.site("zeta.local");
    s.domains("example.local;/_custom\nx.local;/other.local\n");

    const SiteTables t = s.build("2");
    EXPECT_EQ(t.dm2.keys(), QStringList({"example.local", "x.local", "other.local", "zeta.local"}));
    EXPECT_EQ(t.dm3.GetVar("example.local"), s.in.RealSiteDir + "/_custom"); // the listed folder wins
    // A scanned folder that a listed site already serves makes the scanned name its alias.
    EXPECT_EQ(entries(t.alias1), QStringList({"other.local=x.local"}));
    EXPECT_EQ(entries(t.alias2), QStringList({"x.local=other.local "}));
}

TEST(SiteLists, AliasesAreReadInEveryModeAndChecked)
{
    Sites s;
    s.site("site.local");
    s.aliases("web.site.local;site.local\n"
              "\n"
              "*.site.local;site.local;ignored\n"
              "moved.local;site.local\n"
              "moved.local;other.local\n"
              "lonely.local\n"
              "bad alias;site.local\n"
              "*.;site.local\n"
              "ok.local;bad_host\n");
    for (const char* mode : {"0", "3"}) {
        const SiteTables t = s.build(mode);
        EXPECT_EQ(entries(t.alias1),
                  QStringList({"web.site.local=site.local", "*.site.local=site.local", "moved.local=other.local"}))
            << mode;
        EXPECT_EQ(entries(t.alias2),
                  QStringList({"site.local=web.site.local *.site.local moved.local ", "other.local=moved.local "}));
        EXPECT_EQ(t.dm1.Length(), QString(mode) == "0" ? 1 : 0);
    }
    const QString log = s.log();
    for (const char* name : {"\"bad alias\"", "\"*.\"", "\"bad_host\""})
        EXPECT_TRUE(log.contains(name)) << name;
}

TEST(SiteLists, SitesFolderIsCreatedOrThereAreNoSites)
{
    Sites s;
    s.in.webdir = "fresh";
    s.in.RealSiteDir = s.tree.path() + "/fresh";
    EXPECT_EQ(s.build("0").dm1.Length(), 0);
    EXPECT_TRUE(QFileInfo(s.in.RealSiteDir).isDir());

    s.in.webdir = s.tree.path() + "/deep/er/sites";
    s.in.RealSiteDir = s.in.webdir;
    s.build("0");
    EXPECT_TRUE(QFileInfo(s.in.RealSiteDir).isDir());

    s.tree.write("plainfile", "x");
    s.in.webdir = s.tree.path() + "/plainfile/sites";
    s.in.RealSiteDir = s.in.webdir;
    EXPECT_EQ(s.build("0").dm1.Length(), 0);
}

TEST(SiteLists, BadModeOrUnreadableListRaises)
{
    Sites s;
    s.site("a.local");
    EXPECT_THROW(s.build("auto"), core::ESettingsError);
    EXPECT_THROW(s.build(""), core::ESettingsError);
    s.tree.mkdir("userdata/profiles/P_domains.txt"); // exists, cannot be read as a file
    EXPECT_THROW(s.build("1"), core::ESettingsError);
}

namespace
{

// Every table, for comparing two builds whole.
QStringList allTables(const SiteTables& t)
{
    return entries(t.dm1) + QStringList{"|"} + entries(t.dm2) + QStringList{"|"} + entries(t.dm3) + QStringList{"|"} +
           entries(t.alias1) + QStringList{"|"} + entries(t.alias2);
}

// Long enough for what was just written to count as settled (the memo trusts a stamp only when a
// second write could not leave the same times).
void letStampsSettle()
{
    QThread::msleep(80);
}

} // namespace

// The memo hands back its tables while nothing they were built from changed, and builds anew, the same
// as the plain build, after any change that decides which sites there are or where their folders lie.
TEST(SiteLists, MemoBuildsAnewAfterEveryChangeThatMatters)
{
    struct Case {
        const char* name;
        const char* crdomain;
        std::function<void(Sites&)> change;
    };
    const std::vector<Case> cases = {
        {"a listed site's folder is made", "1", [](Sites& s) { s.site("late"); }},
        {"a listed site's folder is removed", "1", [](Sites& s) { QDir(s.in.RealSiteDir + "/b").removeRecursively(); }},
        {"a folder becomes a file of the same name", "1",
         [](Sites& s) {
             QDir(s.in.RealSiteDir + "/b").removeRecursively();
             s.tree.write("domains/b", "x");
         }},
        {"a deeper listed folder is made", "1", [](Sites& s) { s.site("deep/web"); }},
        {"a deeper listed folder is removed", "1",
         [](Sites& s) { QDir(s.in.RealSiteDir + "/legacy/web").removeRecursively(); }},
        {"the domain list changes, same size", "1",
         [](Sites& s) {
             s.domains(
                 "b.example.local;/b\nsite.local;/b\nold.local;/legacy/web\nlate.local;/late\nnew.local;/deep/web\n");
         }},
        {"the alias list appears", "1", [](Sites& s) { s.aliases("web.site.local;site.local\n"); }},
        {"a setting changes", "1", [](Sites& s) { s.in.ssitedir = "/srv/other"; }},
        {"the sites folder is replaced", "1",
         [](Sites& s) {
             QDir(s.tree.path()).rename("domains", "old-domains");
             s.site("b");
         }},
        {"a scanned folder is made", "2", [](Sites& s) { s.site("new.local"); }},
        {"a preferred folder appears inside a scanned one", "2", [](Sites& s) { s.site("scan.local/public_html"); }},
        {"a preferred folder goes", "2",
         [](Sites& s) { QDir(s.in.RealSiteDir + "/both.local/htdocs").removeRecursively(); }},
        // A preference of two names is decided inside a folder of the site, not by the site's own folder.
        {"a nested preferred folder appears", "2", [](Sites& s) { s.site("nest.local/pub/www"); }},
        {"a nested preferred folder appears (scan only)", "0", [](Sites& s) { s.site("nest.local/pub/www"); }},
        {"a nested preferred folder goes", "0",
         [](Sites& s) { QDir(s.in.RealSiteDir + "/deeper.local/pub/www").removeRecursively(); }},
        {"a nested preferred folder's middle is replaced by a file", "2",
         [](Sites& s) {
             QDir(s.in.RealSiteDir + "/deeper.local/pub").removeRecursively();
             s.tree.write("domains/deeper.local/pub", "x");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sites s;
        s.site("b");
        s.site("legacy/web");
        s.site("scan.local");
        s.site("both.local/htdocs");
        s.site("deep");
        s.site("nest.local/pub");
        s.site("deeper.local/pub/www");
        s.in.folders = "public_html htdocs pub/www";
        s.domains("a.example.local;/b\nsite.local;/b\nold.local;/legacy/web\nlate.local;/late\nnew.local;/deep/web\n");
        s.in.crdomain = c.crdomain;
        letStampsSettle();

        core::SiteTablesMemo memo;
        const QStringList first = allTables(memo.build(s.in));
        EXPECT_FALSE(memo.reused());
        EXPECT_EQ(allTables(memo.build(s.in)), first);
        EXPECT_TRUE(memo.reused()); // nothing changed: nothing read again

        c.change(s);
        const QStringList plain = allTables(BuildSiteTables(s.in));
        EXPECT_NE(plain, first) << "the change must show in the tables";
        EXPECT_EQ(allTables(memo.build(s.in)), plain);
        EXPECT_FALSE(memo.reused());
    }
}

// What the stamps cannot vouch for is never handed back: a site folder reached through a symbolic link
// (its target may go without any folder here changing), a list written too shortly before the build,
// and debug mode, which logs every build.
TEST(SiteLists, MemoKeepsNothingTheStampsCannotVouchFor)
{
    Sites s;
    const QString target = s.tree.mkdir("elsewhere/site");
    s.site("real");
    QFile::link(target, s.in.RealSiteDir + "/linked");
    s.domains("linked.local;/linked/\nreal.local;/real\n");
    s.in.crdomain = "1";
    letStampsSettle();

    core::SiteTablesMemo memo;
    EXPECT_EQ(memo.build(s.in).dm1.Length(), 2);
    QDir(target).removeRecursively();
    EXPECT_EQ(allTables(memo.build(s.in)), allTables(BuildSiteTables(s.in)));
    EXPECT_FALSE(memo.reused());
    EXPECT_EQ(memo.build(s.in).dm1.Length(), 1);

    QFile::remove(s.in.RealSiteDir + "/linked");
    s.domains("real.local;/real\n"); // just written: not settled
    memo.build(s.in);
    memo.build(s.in);
    EXPECT_FALSE(memo.reused());
    letStampsSettle();
    memo.build(s.in);
    memo.build(s.in);
    EXPECT_TRUE(memo.reused());

    s.in.DebugMode = true;
    memo.build(s.in);
    memo.build(s.in);
    EXPECT_FALSE(memo.reused());
}

// The group of a host: its last two labels, as the general splitter cuts it (blanks at the ends
// trimmed, a doubled dot taken as one, a dot at the end giving no label).
TEST(SiteLists, GroupKeys)
{
    const std::pair<QString, QString> cases[] = {
        {"a", "a"},
        {"a.b", "a.b"},
        {"a.b.c", "b.c"},
        {"www.site.example.test", "example.test"},
        {"xn--bcher-kva.example.test", "example.test"},
        {".a.b", "a.b"},
        {"a.b.", "a.b."},
        {"a.b.c.", "b.c"},
        {"a..b.c", "b.c"},
        {" a.b.c ", "b.c"},
        {"", ""},
        {".", "."},
    };
    for (const auto& [host, key] : cases)
        EXPECT_EQ(core::SiteGroupKey(host), key) << host.toStdString();
}
