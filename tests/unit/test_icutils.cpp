/*
 * Checks which rights iccFile_Security grants on real files and folders with given permission
 * bits, and how it turns generic rights into file rights. The permission test builds one entry per
 * table row in a temporary tree, gives up root if it has it, then asks about each entry by index.
 * The entries must be made and handed to their new owner before the switch, since only root may
 * give files away.
 */
#include "core/icUtils.h"

#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using core::iccFile_Security;

namespace {

constexpr uid_t kNobody = 65534;

// Root passes every read and write test, so as root the checks run with the effective user switched to
// "nobody" (who then owns the tree); the real user stays root and switches back afterwards.
class AsPlainUser
{
public:
    explicit AsPlainUser(const QStringList& paths)
    {
        if (::geteuid() != 0)
            return;
        for (const QString& p : paths)
            if (::lchown(QFile::encodeName(p).constData(), kNobody, kNobody) != 0)
                return;
        // The group goes first: once the effective user is no longer root, changing to a foreign
        // group would be refused. The destructor takes the user back first for the same reason.
        switched_ = ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0;
    }
    ~AsPlainUser()
    {
        if (switched_) {
            (void)::seteuid(0);
            (void)::setegid(0);
        }
    }
    // False only while the process is still root, for instance after a failed lchown; the answers
    // would then say nothing about the modes.
    bool ok() const { return switched_ || ::geteuid() != 0; }

private:
    bool switched_ = false;
};

struct Case {
    const char* name;
    bool folder;
    mode_t mode;
    quint32 access;
    bool granted;
};

} // namespace

TEST(FileSecurity, MissingFileIsAFailedTest)
{
    bool failed = false;
    EXPECT_FALSE(iccFile_Security::check("/nonexistent/tavrix/file", 0x1F01FF, failed));
    EXPECT_TRUE(failed);
    EXPECT_FALSE(iccFile_Security::check("", 0x120089, failed));
    EXPECT_TRUE(failed);
}

TEST(FileSecurity, GenericRightsAreMappedToFileRights)
{
    EXPECT_EQ(iccFile_Security::mapGenericMask(0x80000000), 0x120089u);
    EXPECT_EQ(iccFile_Security::mapGenericMask(0x40000000), 0x120116u);
    EXPECT_EQ(iccFile_Security::mapGenericMask(0x20000000), 0x1200A0u);
    EXPECT_EQ(iccFile_Security::mapGenericMask(0x10000000), 0x1F01FFu);
    // Bit 0 is already part of 0x120089, so adding it to generic read changes nothing.
    EXPECT_EQ(iccFile_Security::mapGenericMask(0x80000001), 0x120089u);
}

TEST(FileSecurity, PermissionsDecideTheAnswer)
{
    // Full access needs the execute bit on a folder but not on a file: 0600 with 0x1F01FF is
    // refused for the first and granted for the second.
    const Case cases[] = {
        {"full folder", true, 0700, 0x1F01FF, true},
        {"folder without write", true, 0500, 0x1F01FF, false},
        {"folder without write, read", true, 0500, 0x120089, true},
        {"folder without traverse", true, 0600, 0x1F01FF, false},
        {"read-write file", false, 0600, 0x1F01FF, true},
        {"read-only file", false, 0400, 0x1F01FF, false},
        {"read-only file, read", false, 0400, 0x120089, true},
        {"read-only file, generic read", false, 0400, 0x80000000, true},
        {"read-only file, write", false, 0400, 0x120116, false},
        {"write-only file, generic read", false, 0200, 0x80000000, false},
        {"write-only file, generic write", false, 0200, 0x40000000, true},
        {"data file, execute", false, 0600, 0x1200A0, false},
        {"program file, execute", false, 0700, 0x1200A0, true},
    };
    // Declared before the guard, so it is destroyed after the original user is back.
    testsupport::TempTree tree;
    ::chmod(QFile::encodeName(tree.path()).constData(), 0755);
    QStringList paths{tree.path()};
    QList<QString> targets;
    int i = 0;
    for (const Case& c : cases) {
        const QString rel = QStringLiteral("case%1").arg(i++);
        const QString p = c.folder ? tree.mkdir(rel) : tree.write(rel, "data");
        ::chmod(QFile::encodeName(p).constData(), c.mode);
        paths << p;
        targets << p;
    }

    AsPlainUser user(paths);
    ASSERT_TRUE(user.ok());
    for (int k = 0; k < targets.size(); ++k) {
        // Starts as true, so a check that leaves it untouched is caught.
        bool failed = true;
        EXPECT_EQ(iccFile_Security::check(targets[k], cases[k].access, failed), cases[k].granted) << cases[k].name;
        EXPECT_FALSE(failed) << cases[k].name;
        EXPECT_EQ(iccFile_Security::check(targets[k], cases[k].access), cases[k].granted) << cases[k].name;
    }
}
