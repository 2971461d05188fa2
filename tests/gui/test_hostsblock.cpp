#include "app/Display.h"
#include "app/general.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "servers/HostsBlock.h"
#include "servers/HostsFile.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::TempTree;

namespace
{

const QString kCap = QStringLiteral("0123456789abcdef0123456789abcdef_");
const QString kStart = QStringLiteral("# Start Tavrix 0123456789abcdef0123456789abcdef_hosts");
const QString kEnd = QStringLiteral("# End Tavrix 0123456789abcdef0123456789abcdef_hosts");
const QString kOtherStart = QStringLiteral("# Start Tavrix ffffffffffffffffffffffffffffffff_hosts");
const QString kOtherEnd = QStringLiteral("# End Tavrix ffffffffffffffffffffffffffffffff_hosts");

core::TAssocArray table(std::initializer_list<const char*> keys)
{
    core::TAssocArray t;
    for (const char* k : keys)
        t.SetVar(QString::fromUtf8(k), QStringLiteral("x"));
    return t;
}

QByteArray joinLf(const QStringList& lines)
{
    return lines.isEmpty() ? QByteArray() : (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

QStringList fileLines(const QString& path)
{
    const auto text = servers::readHostsFile(path);
    return text ? text->lines : QStringList{QStringLiteral("<unreadable>")};
}

// The panel state the hosts operations read: a tree for the log, the hosts file, the language texts.
struct HostsPanel {
    TempTree tree;
    TForm4 form;
    QString hosts;

    explicit HostsPanel(const QByteArray& hostsBytes = "127.0.0.1 localhost\n")
    {
        hosts = tree.write(QStringLiteral("etc/hosts"), hostsBytes);
        ::chmod(QFile::encodeName(hosts).constData(), 0644);
        core::Globals& g = core::globals();
        g.RootDir = tree.path();
        g.DebugMode = false;
        g.Settings.Clear();
        g.Settings.SetVar(QStringLiteral("hostsfile"), hosts);
        g.Settings.SetVar(QStringLiteral("selfhosts"), QStringLiteral("0"));
        g.Settings.SetVar(QStringLiteral("ip"), QStringLiteral("*"));
        g.Settings.SetVar(QStringLiteral("dnsdriver"), QStringLiteral("none"));
        for (const char* k : {"sv72", "sv73", "sv78", "sv90"})
            g.Settings.SetVar(QString::fromLatin1(k), QStringLiteral("<%1>").arg(QString::fromLatin1(k)));
        form.InstanceCaption = kCap;
        form.dm1.SetVar(QStringLiteral("site.test"), QStringLiteral("site.test;www.site.test"));
        form.dm3.SetVar(QStringLiteral("site.test"), QStringLiteral("/srv/site.test"));
        form.dm3.SetVar(QStringLiteral("www.site.test"), QStringLiteral("/srv/site.test"));
        form.DomainList = QStringList{QStringLiteral("site.test"), QStringLiteral("www.site.test")};
        form.alias1.SetVar(QStringLiteral("api.site.test"), QStringLiteral("site.test"));
    }
    ~HostsPanel() { core::globals().RootDir.clear(); }

    QByteArray bytes() const { return testsupport::readFile(hosts); }
    QString log() const { return QString::fromUtf8(testsupport::readFile(core::logFilePath())); }
};

} // namespace

TEST(HostsBlock, BlockLinesSitesThenValidAliases)
{
    const auto dm3 = table({"site.test", "shop.test"});
    // Names that break the rule of the server writers (empty label, label ending in "-") get no line.
    const auto aliases = table({"*.site.test", "10.0.0.7", "my_site.test", "shop.test", "", "api-2.site.test",
                                "B.Site.Test", "1.2.3.4x", "a..b.test", "x-.site.test"});
    const QStringList sites{"site.test", "shop.test", "bad..site.test"};
    EXPECT_EQ(servers::HostsBlock(kCap, "*", sites, aliases, dm3),
              (QStringList{kStart, "127.0.0.1 site.test", "127.0.0.1 shop.test", "127.0.0.1 api-2.site.test",
                           "127.0.0.1 B.Site.Test", "127.0.0.1 1.2.3.4x", kEnd}));
    EXPECT_EQ(servers::HostsBlock(kCap, "192.168.5.1", {"a.test"}, {}, {}),
              (QStringList{kStart, "192.168.5.1 a.test", kEnd}));
}

TEST(HostsBlock, FilterDropsOnlyThisInstallationsBlock)
{
    struct Case {
        const char* name;
        QStringList in;
        QStringList out;
    };
    const Case cases[] = {
        {"blank lines dropped, lines trimmed, other block kept",
         {"  127.0.0.1   localhost\t", "", "\t", kOtherStart, " 127.0.0.1 other.test ", kOtherEnd, "", "10.0.0.1 nas"},
         {"127.0.0.1   localhost", kOtherStart, "127.0.0.1 other.test", kOtherEnd, "10.0.0.1 nas"}},
        {"our block in the middle, markers indented",
         {"a", "  " + kStart, "127.0.0.1 site.test", kEnd + "  ", "b"},
         {"a", "b"}},
        {"start marker in other letter case", {kStart.toUpper(), "127.0.0.1 site.test", kEnd, "b"}, {"b"}},
        {"two blocks of ours", {kStart, "x", kEnd, "a", kStart, "y", kEnd, "b"}, {"a", "b"}},
        {"start marker without end marker loses only its own line",
         {"a", kStart, "127.0.0.1 site.test", "10.0.0.1 nas", "b"},
         {"a", "127.0.0.1 site.test", "10.0.0.1 nas", "b"}},
        {"a complete block then a stray start marker", {kStart, "x", kEnd, "a", kStart, "b"}, {"a", "b"}},
        {"end marker alone is dropped", {"a", kEnd, "b"}, {"a", "b"}},
        {"other installation's markers around ours",
         {kOtherStart, kStart, "x", kEnd, kOtherEnd},
         {kOtherStart, kOtherEnd}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(servers::withoutHostsBlock(c.in, kCap), c.out) << c.name;
}

TEST(HostsBlock, WritingCommentsIpv6LocalhostAndKeepsTheRest)
{
    const QStringList block{kStart, "127.0.0.1 site.test", kEnd};
    const QStringList in{"  ::1     localhost  ", "::1  LocalHost ip6-localhost ip6-loopback",
                         "# ::1 localhost",       "fe00::0 ip6-localnet",
                         "127.0.0.1 localhost",   kStart,
                         "127.0.0.1 old.test",    kEnd};
    const QStringList expected{kStart,
                               "127.0.0.1 site.test",
                               kEnd,
                               "#::1     localhost",
                               "#::1  LocalHost ip6-localhost ip6-loopback",
                               "# ::1 localhost",
                               "fe00::0 ip6-localnet",
                               "127.0.0.1 localhost"};
    const QStringList written = servers::withHostsBlock(in, block, kCap);
    EXPECT_EQ(written, expected);
    // The stop does not take the "#" away again.
    EXPECT_EQ(servers::withoutHostsBlock(written, kCap), expected.mid(3));
}

TEST(HostsBlock, StartAndStopRewriteTheFileWholeKeepingItsMode)
{
    HostsPanel p("127.0.0.1 localhost\r\n\r\n   10.0.0.1 nas   \r\n::1 localhost\r\n" +
                 joinLf({kOtherStart, "127.0.0.1 other.test", kOtherEnd}));
    ::chmod(QFile::encodeName(p.hosts).constData(), 0640);

    ASSERT_TRUE(servers::RemoveHostsBlock(p.form));
    ASSERT_TRUE(servers::WriteHostsBlock(p.form));
    EXPECT_EQ(p.bytes(), joinLf({kStart, "127.0.0.1 site.test", "127.0.0.1 www.site.test", "127.0.0.1 api.site.test",
                                 kEnd, "127.0.0.1 localhost", "10.0.0.1 nas", "#::1 localhost", kOtherStart,
                                 "127.0.0.1 other.test", kOtherEnd}));
    EXPECT_TRUE(p.log().contains("  <sv90>\n"));

    ASSERT_TRUE(servers::RemoveHostsBlock(p.form));
    EXPECT_EQ(p.bytes(), joinLf({"127.0.0.1 localhost", "10.0.0.1 nas", "#::1 localhost", kOtherStart,
                                 "127.0.0.1 other.test", kOtherEnd}));

    struct stat st {
    };
    ASSERT_EQ(::stat(QFile::encodeName(p.hosts).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(QDir(p.tree.file("etc")).entryList(QDir::Files | QDir::Hidden), QStringList{"hosts"});
}

// A removal that finds no block, or a block written again as it stands, leaves the user's file as it is:
// not replaced (the same file, not a new one under the name), so no write waits for the disk.
TEST(HostsBlock, UnchangedContentIsNotWrittenAgain)
{
    HostsPanel p(joinLf({"127.0.0.1 localhost", "10.0.0.1 nas"}));
    const QByteArray user = p.bytes();
    const auto inode = [&] {
        struct stat st {
        };
        EXPECT_EQ(::stat(QFile::encodeName(p.hosts).constData(), &st), 0);
        return st.st_ino;
    };
    const ino_t original = inode();
    ASSERT_TRUE(servers::RemoveHostsBlock(p.form));
    EXPECT_EQ(p.bytes(), user);
    EXPECT_EQ(inode(), original);

    // The block is new content: the file is replaced by the whole new one.
    ASSERT_TRUE(servers::WriteHostsBlock(p.form));
    EXPECT_TRUE(p.bytes().startsWith(kStart.toUtf8())) << p.bytes().toStdString();
    const QByteArray withBlock = p.bytes();
    const ino_t written = inode();
    EXPECT_NE(written, original);
    ASSERT_TRUE(servers::WriteHostsBlock(p.form));
    EXPECT_EQ(p.bytes(), withBlock);
    EXPECT_EQ(inode(), written);

    ASSERT_TRUE(servers::RemoveHostsBlock(p.form));
    EXPECT_EQ(p.bytes(), user);
}

TEST(HostsBlock, SelfhostsOrNoSitesLeaveTheFileAlone)
{
    const QByteArray withBlock = joinLf({kStart, "127.0.0.1 old.test", kEnd, "127.0.0.1 localhost"});
    struct Case {
        const char* name;
        bool selfhosts;
        bool sites;
    };
    for (const Case c : {Case{"selfhosts", true, true}, Case{"no sites, aliases only", false, false}}) {
        HostsPanel p(withBlock);
        core::TAssocArray& settings = core::globals().Settings;
        settings.SetVar(QStringLiteral("selfhosts"), c.selfhosts ? "1" : "0");
        if (!c.sites)
            p.form.dm1.Clear();
        // A probe of a missing file would clear the flag.
        settings.SetVar(QStringLiteral("hostsfile"), p.tree.file("missing"));
        p.form.HostsWritable = true;
        servers::ProbeHostsWritable(p.form);
        EXPECT_TRUE(p.form.HostsWritable) << c.name;
        settings.SetVar(QStringLiteral("hostsfile"), p.hosts);
        EXPECT_TRUE(servers::RemoveHostsBlock(p.form)) << c.name;
        EXPECT_TRUE(servers::WriteHostsBlock(p.form)) << c.name;
        EXPECT_EQ(p.bytes(), withBlock) << c.name;
    }
}

TEST(HostsBlock, ByteOrderMarksAreHonouredAndTheFileComesBackPlain)
{
    const QString text = QStringLiteral("# Хосты\r\n127.0.0.1 localhost\r\n");
    QByteArray le("\xFF\xFE"), be("\xFE\xFF");
    for (const QChar c : text) {
        le += char(c.unicode() & 0xFF);
        le += char(c.unicode() >> 8);
        be += char(c.unicode() >> 8);
        be += char(c.unicode() & 0xFF);
    }
    struct Case {
        const char* name;
        QByteArray in;
        QByteArray tail; // the user's lines as written back
    };
    const Case cases[] = {
        {"utf-16le", le, "# Хосты\n127.0.0.1 localhost\n"},
        {"utf-16be", be, "# Хосты\n127.0.0.1 localhost\n"},
        {"utf-8 mark", "\xEF\xBB\xBF" + text.toUtf8(), "# Хосты\n127.0.0.1 localhost\n"},
        {"not utf-8: bytes kept", "# caf\xE9\n127.0.0.1 localhost\n", "# caf\xE9\n127.0.0.1 localhost\n"},
    };
    for (const Case& c : cases) {
        HostsPanel p(c.in);
        ASSERT_TRUE(servers::WriteHostsBlock(p.form)) << c.name;
        const QByteArray head = joinLf(servers::HostsBlock(kCap, "*", p.form.DomainList, p.form.alias1, p.form.dm3));
        EXPECT_EQ(p.bytes(), head + c.tail) << c.name;
        ASSERT_TRUE(servers::RemoveHostsBlock(p.form)) << c.name;
        EXPECT_EQ(p.bytes(), c.tail) << c.name;
    }
}

TEST(HostsBlock, ReadOnlyFileProbesFalseAndStaysUnchanged)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root to act as another user";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const QByteArray before = joinLf({kStart, "127.0.0.1 old.test", kEnd, "127.0.0.1 localhost"});
    // A folder that nobody may write, and one where a rename over the file would be allowed.
    for (const mode_t folderMode : {0755, 0777}) {
        HostsPanel p(before);
        ::chmod(QFile::encodeName(p.tree.path()).constData(), 0755);
        ::chmod(QFile::encodeName(p.tree.file("etc")).constData(), folderMode);
        p.form.HostsWritable = true;

        core::globals().RootDir.clear(); // nobody may not write the log
        ASSERT_EQ(::seteuid(nobody->pw_uid), 0);
        servers::ProbeHostsWritable(p.form);
        QString removeError, writeError;
        const bool removed = servers::RemoveHostsBlock(p.form, &removeError);
        const bool written = servers::WriteHostsBlock(p.form, &writeError);
        ASSERT_EQ(::seteuid(0), 0);
        core::globals().RootDir = p.tree.path();

        EXPECT_FALSE(p.form.HostsWritable) << folderMode;
        EXPECT_FALSE(removed) << folderMode;
        EXPECT_FALSE(written) << folderMode;
        EXPECT_FALSE(removeError.isEmpty()) << folderMode;
        EXPECT_EQ(p.bytes(), before) << folderMode;
        EXPECT_EQ(QDir(p.tree.file("etc")).entryList(QDir::Files | QDir::Hidden), QStringList{"hosts"});

        setHasDisplayForTests(true);
        servers::logHostsNotWritable(p.hosts, writeError);
        setHasDisplayForTests(std::nullopt);
        EXPECT_TRUE(p.log().contains("  <sv72> " + p.hosts + " <sv73>\n")) << p.log().toStdString();
        EXPECT_TRUE(p.log().contains("  <sv78>\n"));
        EXPECT_TRUE(p.log().contains("  " + writeError + "\n"));
        // Without a display there is no settings window to name: the key, the file and the command.
        const qsizetype seen = p.log().size();
        setHasDisplayForTests(false);
        p.form.ProfileName = QStringLiteral("Work");
        servers::logHostsNotWritable(p.hosts, writeError);
        setHasDisplayForTests(std::nullopt);
        const QString last = p.log().mid(seen);
        EXPECT_FALSE(last.contains("<sv78>")) << last.toStdString();
        EXPECT_TRUE(last.contains("selfhosts=1 in " + p.tree.file("userdata/profiles/Work.ini"))) << last.toStdString();
        EXPECT_TRUE(last.contains("sudo setfacl -m 'u:root:rw' '" + p.hosts + "'")) << last.toStdString();
    }
}

TEST(HostsBlock, MissingFileIsNeitherCreatedNorWritten)
{
    HostsPanel p;
    QFile::remove(p.hosts);
    p.form.HostsWritable = true;
    servers::ProbeHostsWritable(p.form);
    EXPECT_FALSE(p.form.HostsWritable);
    EXPECT_FALSE(servers::WriteHostsBlock(p.form));
    EXPECT_FALSE(QFileInfo::exists(p.hosts));
}

TEST(HostsBlock, SymlinkedHostsFileStaysALink)
{
    HostsPanel p;
    const QString link = p.tree.file("hosts-link");
    ASSERT_TRUE(QFile::link(p.hosts, link));
    core::globals().Settings.SetVar(QStringLiteral("hostsfile"), link);
    ASSERT_TRUE(servers::WriteHostsBlock(p.form));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(fileLines(p.hosts).first(), kStart);
}

TEST(HostsFile, UnfinishedInPlaceRewriteIsRolledBackByTheNextRead)
{
    const QByteArray plain = joinLf({"127.0.0.1 localhost", "10.0.0.1 nas", "10.0.0.2 printer"});
    const QByteArray block = joinLf({kStart, "127.0.0.1 a.test", kEnd}) + plain;
    const QByteArray other = plain + "10.0.0.3 tv\n";
    // What a panel killed in the middle of an in-place rewrite leaves: the backup (old and new content)
    // and a file that may be a mix of both.
    struct Case {
        const char* name;
        bool spare; // the backup in the panel's own folder, as when the hosts folder takes no new file
        QByteArray from, to, file, after;
    };
    const Case cases[] = {
        {"block being written, cut short", false, plain, block, block.left(30) + plain.mid(30), plain},
        {"block being written, the file growing", true, plain, block, block.left(plain.size() + 5), plain},
        {"block removed, not yet cut to length", false, block, plain, plain + block.mid(plain.size()), block},
        {"a restore cut short", true, plain, block, plain.left(12) + block.mid(12, plain.size() - 7), plain},
        {"finished before the backup was removed", true, plain, block, block, block},
        {"changed since by someone else: kept", false, plain, block, other, other},
        {"changed since, the backup in the spare place: kept", true, plain, block, other, other},
    };
    for (const Case& c : cases) {
        TempTree t;
        core::globals().RootDir = t.path();
        const QString hosts = t.write("etc/hosts", c.file);
        const QString backup = c.spare ? servers::hostsSpareBackupPath(hosts) : servers::hostsBackupPath(hosts);
        t.write(backup.mid(t.path().size() + 1), "tavrix hosts backup " + QByteArray::number(c.from.size()) + ' ' +
                                                     QByteArray::number(c.to.size()) + '\n' + c.from + c.to);
        ASSERT_EQ(servers::hostsBackupContent(hosts), c.from) << c.name;
        ASSERT_TRUE(servers::readHostsFile(hosts)) << c.name;
        EXPECT_EQ(testsupport::readFile(hosts), c.after) << c.name;
        EXPECT_FALSE(QFileInfo::exists(backup)) << c.name;
        core::globals().RootDir.clear();
    }
}

TEST(HostsFile, OnlyTemporariesOfEndedWritersAreRemoved)
{
    TempTree t;
    const QString hosts = t.write("hosts", "127.0.0.1 localhost\n");
    // A process that has ended, and one that runs (this one's parent stands for another installation).
    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const QString dead = QStringLiteral(".hosts.tavrix-%1-Ab12Cd").arg(ended);
    const QString deadBackup = QStringLiteral(".hosts.tavrix-backup.tavrix-%1-Ef34Gh").arg(ended);
    const QString live = QStringLiteral(".hosts.tavrix-%1-Ij56Kl").arg(::getppid());
    for (const QString& name : {dead, deadBackup, live})
        t.write(name, "half a file");

    ASSERT_TRUE(servers::rewriteHostsFile(hosts, {"# new", "127.0.0.1 localhost"}, false));
    EXPECT_EQ(testsupport::readFile(hosts), joinLf({"# new", "127.0.0.1 localhost"}));
    EXPECT_EQ(QDir(t.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{live, "hosts"}));
}

TEST(HostsBlock, FileWritableInAFolderThatTakesNoNewFileIsRewrittenInPlace)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root to act as another user";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // The usual way to let a user edit the hosts file: its group, while the folder stays root's 0755.
    const QByteArray before = joinLf({"127.0.0.1 localhost", "10.0.0.1 nas"});
    HostsPanel p(before);
    const QByteArray hosts = QFile::encodeName(p.hosts);
    ASSERT_EQ(::chmod(QFile::encodeName(p.tree.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(p.tree.file("etc")).constData(), 0755), 0);
    ASSERT_EQ(::chown(hosts.constData(), 0, nobody->pw_gid), 0);
    ASSERT_EQ(::chmod(hosts.constData(), 0664), 0);
    // The panel's own folder is the user's.
    for (const char* dir : {"userdata", "userdata/temp"})
        ASSERT_EQ(::chown(QFile::encodeName(p.tree.mkdir(QString::fromLatin1(dir))).constData(), nobody->pw_uid,
                          nobody->pw_gid),
                  0);
    struct stat was {
    };
    ASSERT_EQ(::stat(hosts.constData(), &was), 0);

    ASSERT_EQ(::setegid(nobody->pw_gid), 0);
    ASSERT_EQ(::seteuid(nobody->pw_uid), 0);
    servers::ProbeHostsWritable(p.form);
    QString writeError, removeError;
    const bool written = servers::WriteHostsBlock(p.form, &writeError);
    const QByteArray withBlock = p.bytes();
    const bool removed = servers::RemoveHostsBlock(p.form, &removeError);
    ASSERT_EQ(::seteuid(0), 0);
    ASSERT_EQ(::setegid(0), 0);

    EXPECT_TRUE(p.form.HostsWritable);
    EXPECT_TRUE(written) << writeError.toStdString();
    EXPECT_TRUE(removed) << removeError.toStdString();
    EXPECT_EQ(withBlock, joinLf({kStart, "127.0.0.1 site.test", "127.0.0.1 www.site.test", "127.0.0.1 api.site.test",
                                 kEnd, "127.0.0.1 localhost", "10.0.0.1 nas"}));
    EXPECT_EQ(p.bytes(), before);
    // The same file, owner and mode; nothing new beside it, no backup left behind.
    struct stat now {
    };
    ASSERT_EQ(::stat(hosts.constData(), &now), 0);
    EXPECT_EQ(now.st_ino, was.st_ino);
    EXPECT_EQ(now.st_uid, 0u);
    EXPECT_EQ(now.st_gid, nobody->pw_gid);
    EXPECT_EQ(now.st_mode & 07777, 0664u);
    EXPECT_EQ(QDir(p.tree.file("etc")).entryList(QDir::Files | QDir::Hidden), QStringList{"hosts"});
    EXPECT_EQ(QDir(p.tree.file("userdata/temp")).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

TEST(HostsBlock, ResolverFlushDecisionAndCommand)
{
    struct Case {
        bool writable, used;
        const char* dnsdriver;
        bool flush;
    };
    const Case cases[] = {{true, true, "none", true},
                          {false, true, "none", false},
                          {true, false, "none", false},
                          {false, false, "Bind-9.18", true},
                          {true, true, "Bind-9.18", true}};
    for (const Case& c : cases)
        EXPECT_EQ(servers::resolverFlushWanted(c.writable, c.used, c.dnsdriver), c.flush)
            << c.writable << c.used << c.dnsdriver;

    TempTree t;
    const QByteArray savedPath = qgetenv("PATH");
    auto tool = [&](const char* name) {
        const QString p =
            t.write(QStringLiteral("bin/") + name, "#!/bin/sh\necho \"$0 $*\" > " + t.file("ran").toUtf8() + "\n");
        ::chmod(QFile::encodeName(p).constData(), 0755);
        return p;
    };
    qputenv("PATH", t.file("bin").toUtf8());
    EXPECT_TRUE(servers::resolverFlushCommand().isEmpty());
    EXPECT_FALSE(servers::FlushResolverCache());
    const QString nscd = tool("nscd");
    EXPECT_EQ(servers::resolverFlushCommand(), (QStringList{nscd, "-i", "hosts"}));
    const QString resolvectl = tool("resolvectl");
    EXPECT_EQ(servers::resolverFlushCommand(), (QStringList{resolvectl, "flush-caches"}));
    EXPECT_TRUE(servers::FlushResolverCache());
    qputenv("PATH", savedPath);
    EXPECT_EQ(t.read("ran"), (resolvectl + " flush-caches\n").toUtf8());
}
