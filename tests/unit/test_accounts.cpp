// Servers started by root as their own users: the launcher's drop (the uids, groups and the one right
// kept) and the hand-over of folders and files inside the program folder, which follows no link, takes
// nothing of another user and goes through no folder another user owns. Changing users needs root: the
// suite runs as root; as another user these tests say so and do nothing.
#include "core/TextFile.h"
#include "platform/Accounts.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::TempTree;

namespace
{

constexpr uid_t kOther = 54321; // a user that owns things in the fixtures, neither root nor the account

uid_t ownerOf(const QString& path)
{
    struct stat st {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_uid : uid_t(-1);
}

void chownTo(const QString& path, uid_t uid)
{
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), uid, uid), 0) << path.toStdString();
}

// A status line of /proc/PID/status as written into the file, e.g. "Uid" or "CapAmb".
QString statusField(const QByteArray& status, const char* name)
{
    const auto m = QRegularExpression(QStringLiteral("(?m)^%1:\\s*(.*)$").arg(QLatin1String(name)))
                       .match(QString::fromLatin1(status));
    return m.hasMatch() ? m.captured(1).simplified() : QStringLiteral("missing");
}

class Accounts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "changing users needs root (the suite in CI runs as root)";
        const auto a = platform::findAccount(QStringLiteral("nobody"));
        ASSERT_TRUE(a.has_value());
        nobody = *a;
    }
    platform::Account nobody;
    TempTree t;
};

} // namespace

TEST(AccountLookup, RootAndMissingUsersAreNoAccount)
{
    EXPECT_FALSE(platform::findAccount(QStringLiteral("root")).has_value());
    EXPECT_FALSE(platform::findAccount(QStringLiteral("no-such-user-of-the-tests")).has_value());
    const auto a = platform::findAccount(QStringLiteral("nobody"));
    ASSERT_TRUE(a.has_value());
    EXPECT_NE(a->uid, 0u);
}

// The program runs as the account with its own group alone, in its own session and not as the caller's
// child, with the output appended to the file; with the low-port right kept, that right and no other.
TEST_F(Accounts, StartsAsTheAccountWithTheLowPortRightAlone)
{
    for (const bool lowPorts : {false, true}) {
        const QString out = t.write(QStringLiteral("out.log"), "before\n");
        const int fd = ::open(QFile::encodeName(out).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        QProcessEnvironment env;
        env.insert(QStringLiteral("MARK"), QStringLiteral("seen"));
        QString why;
        const bool started = platform::startAs(nobody, lowPorts, QStringLiteral("/bin/sh"),
                                               {QStringLiteral("-c"), QStringLiteral("echo $MARK; pwd; cat /proc/self/status")},
                                               QStringLiteral("/"), env, fd, &why);
        ::close(fd);
        ASSERT_TRUE(started) << why.toStdString();
        ASSERT_TRUE(testsupport::waitUntil([&] { return t.read(QStringLiteral("out.log")).contains("CapAmb"); }));
        const QByteArray text = t.read(QStringLiteral("out.log"));
        EXPECT_TRUE(text.startsWith("before\nseen\n/\n")) << text.toStdString();
        const QString id = QString::number(nobody.uid), gid = QString::number(nobody.gid);
        EXPECT_EQ(statusField(text, "Uid"), QStringList({id, id, id, id}).join(QLatin1Char(' ')));
        EXPECT_EQ(statusField(text, "Gid"), QStringList({gid, gid, gid, gid}).join(QLatin1Char(' ')));
        EXPECT_EQ(statusField(text, "Groups"), gid);
        EXPECT_NE(statusField(text, "PPid"), QString::number(::getpid()));
        const QString right = lowPorts ? QStringLiteral("0000000000000400") : QStringLiteral("0000000000000000");
        for (const char* set : {"CapEff", "CapPrm", "CapAmb"})
            EXPECT_EQ(statusField(text, set), right) << set << " low ports " << lowPorts;
    }

    // A program that cannot run is reported, with what failed.
    QString why;
    EXPECT_FALSE(platform::startAs(nobody, false, t.file(QStringLiteral("missing")), {}, t.path(),
                                   QProcessEnvironment(), -1, &why));
    EXPECT_TRUE(why.contains(QLatin1String("exec"))) << why.toStdString();
}

// A data folder root made (an older start as root) becomes the account's, all but what another user
// owns, what a link points at and a file with a second name elsewhere.
TEST_F(Accounts, HandsRootsFolderOverWithoutFollowingLinks)
{
    const QString outside = t.write(QStringLiteral("outside/secret"), "root's\n");
    const QString outsideFolder = t.mkdir(QStringLiteral("outside/folder"));
    t.write(QStringLiteral("tree/userdata/db/table"), "rows\n");
    t.write(QStringLiteral("tree/userdata/db/sub/deep"), "rows\n");
    const QString others = t.write(QStringLiteral("tree/userdata/db/others"), "x\n");
    chownTo(others, kOther);
    ASSERT_TRUE(QFile::link(outside, t.file(QStringLiteral("tree/userdata/db/link"))));
    ASSERT_TRUE(QFile::link(outsideFolder, t.file(QStringLiteral("tree/userdata/db/folderlink"))));
    ASSERT_EQ(::link(QFile::encodeName(outside).constData(),
                     QFile::encodeName(t.file(QStringLiteral("tree/userdata/db/hardlink"))).constData()),
              0);

    const QString tree = t.file(QStringLiteral("tree"));
    QString why;
    ASSERT_TRUE(platform::handFolderTo(tree, QStringLiteral("userdata/db"), nobody, 0750, &why)) << why.toStdString();
    for (const char* rel : {"userdata/db", "userdata/db/table", "userdata/db/sub", "userdata/db/sub/deep"})
        EXPECT_EQ(ownerOf(t.file(QStringLiteral("tree/") + QLatin1String(rel))), nobody.uid) << rel;
    EXPECT_EQ(ownerOf(others), kOther);
    EXPECT_EQ(ownerOf(t.file(QStringLiteral("tree/userdata/db/link"))), 0u);
    EXPECT_EQ(ownerOf(outside), 0u);
    EXPECT_EQ(ownerOf(outsideFolder), 0u);
    EXPECT_EQ(ownerOf(t.file(QStringLiteral("tree/userdata"))), 0u);

    // A missing folder is made with the mode; one the account owns is left as its server keeps it.
    ASSERT_TRUE(platform::handFolderTo(tree, QStringLiteral("userdata/new"), nobody, 0700, &why)) << why.toStdString();
    EXPECT_EQ(ownerOf(t.file(QStringLiteral("tree/userdata/new"))), nobody.uid);
    EXPECT_EQ(testsupport::modeOf(t.file(QStringLiteral("tree/userdata/new"))), 0700u);
    const QString later = t.write(QStringLiteral("tree/userdata/db/later"), "root's\n");
    ASSERT_TRUE(platform::handFolderTo(tree, QStringLiteral("userdata/db"), nobody, 0750, &why));
    EXPECT_EQ(ownerOf(later), 0u);
}

// Nothing is changed through a folder another user owns or a link on the way, nor in a folder of
// another user, nor a file planted as a link.
TEST_F(Accounts, RefusesPathsAnotherUserControls)
{
    const QString tree = t.file(QStringLiteral("tree"));
    const QString file = t.write(QStringLiteral("tree/userdata/theirs/db/table"), "rows\n");
    chownTo(t.file(QStringLiteral("tree/userdata/theirs")), kOther);
    const QString elsewhere = t.write(QStringLiteral("elsewhere/db/table"), "rows\n");
    ASSERT_TRUE(QFile::link(t.file(QStringLiteral("elsewhere")), t.file(QStringLiteral("tree/userdata/linked"))));
    const QString foreign = t.write(QStringLiteral("tree/userdata/foreign/table"), "rows\n");
    chownTo(t.file(QStringLiteral("tree/userdata/foreign")), kOther);
    t.mkdir(QStringLiteral("tree/userdata/logs"));
    ASSERT_TRUE(QFile::link(elsewhere, t.file(QStringLiteral("tree/userdata/logs/planted.log"))));

    QString why;
    EXPECT_FALSE(platform::handFolderTo(tree, QStringLiteral("userdata/theirs/db"), nobody, 0750, &why));
    EXPECT_TRUE(why.contains(QLatin1String("another user"))) << why.toStdString();
    EXPECT_FALSE(platform::handFolderTo(tree, QStringLiteral("userdata/linked/db"), nobody, 0750, &why));
    EXPECT_FALSE(platform::handFolderTo(tree, QStringLiteral("userdata/foreign"), nobody, 0750, &why));
    EXPECT_FALSE(platform::handFolderTo(tree, QStringLiteral("userdata/../outside"), nobody, 0750, &why));
    EXPECT_FALSE(platform::handFileTo(tree, QStringLiteral("userdata/logs/planted.log"), nobody, true, &why));
    for (const QString& f : {file, elsewhere, foreign, t.file(QStringLiteral("elsewhere/db"))})
        EXPECT_EQ(ownerOf(f), 0u) << f.toStdString();
    EXPECT_EQ(ownerOf(t.file(QStringLiteral("tree/userdata/foreign"))), kOther);
}

// Log files are made for their server when missing and handed over when root made them; pid files left
// by root are handed over, missing ones are not made. The shared temporary folder is open as /tmp is.
TEST_F(Accounts, HandsFilesOverAndSharesTheTemporaryFolder)
{
    const QString tree = t.file(QStringLiteral("tree"));
    t.mkdir(QStringLiteral("tree/userdata/logs"));
    const QString old = t.write(QStringLiteral("tree/userdata/logs/old.log"), "kept\n");
    QString why;
    ASSERT_TRUE(platform::handFileTo(tree, QStringLiteral("userdata/logs/new.log"), nobody, true, &why)) << why.toStdString();
    ASSERT_TRUE(platform::handFileTo(tree, QStringLiteral("userdata/logs/old.log"), nobody, true, &why)) << why.toStdString();
    ASSERT_TRUE(platform::handFileTo(tree, QStringLiteral("userdata/logs/x.pid"), nobody, false, &why)) << why.toStdString();
    EXPECT_EQ(ownerOf(t.file(QStringLiteral("tree/userdata/logs/new.log"))), nobody.uid);
    EXPECT_EQ(ownerOf(old), nobody.uid);
    EXPECT_EQ(t.read(QStringLiteral("tree/userdata/logs/old.log")), QByteArray("kept\n"));
    EXPECT_FALSE(QFileInfo::exists(t.file(QStringLiteral("tree/userdata/logs/x.pid"))));

    ASSERT_TRUE(platform::shareFolder(tree, QStringLiteral("userdata/temp"), &why)) << why.toStdString();
    EXPECT_EQ(testsupport::modeOf(t.file(QStringLiteral("tree/userdata/temp"))), 01777u);
}

// A file written in a folder another user may write (a server's data folder, the shared temporary
// folder) replaces a link that user made instead of following it; a link of this user's own stays a
// link to the file it names.
TEST_F(Accounts, WritesReplaceAnotherUsersLinkInsteadOfFollowingIt)
{
    const QString target = t.write(QStringLiteral("root-only"), "root's\n");
    const QString folder = t.mkdir(QStringLiteral("data"));
    chownTo(folder, nobody.uid);
    const QString planted = folder + QStringLiteral("/postgresql.conf");
    ASSERT_TRUE(QFile::link(target, planted));
    chownTo(planted, nobody.uid);
    QString error;
    ASSERT_TRUE(core::writeFileWhole(planted, "listen_addresses = ''\n", &error, core::Flush::None))
        << error.toStdString();
    EXPECT_EQ(t.read(QStringLiteral("root-only")), QByteArray("root's\n"));
    EXPECT_FALSE(QFileInfo(planted).isSymLink());
    EXPECT_EQ(t.read(QStringLiteral("data/postgresql.conf")), QByteArray("listen_addresses = ''\n"));

    const QString own = folder + QStringLiteral("/own.conf");
    ASSERT_TRUE(QFile::link(target, own));
    ASSERT_TRUE(core::writeFileWhole(own, "new\n", &error, core::Flush::None)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(own).isSymLink());
    EXPECT_EQ(t.read(QStringLiteral("root-only")), QByteArray("new\n"));
}
