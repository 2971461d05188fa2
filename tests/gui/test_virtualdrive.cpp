#include "app/general.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "core/VirtualDriveRule.h"
#include "servers/VirtualDrive.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using servers::DriveMount;
using testsupport::TempTree;

namespace
{

// A program folder whose path holds a blank, with the runtime folder the links go to.
struct DriveTree {
    TempTree tree;
    QString root;
    QString runtime;
    QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");

    DriveTree()
    {
        root = tree.mkdir(QStringLiteral("web stack"));
        tree.write(QStringLiteral("web stack/userdata/init.ini"), "[main]\nlang=English\n");
        tree.mkdir(QStringLiteral("web stack/userdata/logs"));
        runtime = tree.mkdir(QStringLiteral("run"));
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
        core::Globals& g = core::globals();
        g.RootDir = root;
        g.DebugMode = false;
        g.Settings.Clear();
        g.Settings.SetVar(QStringLiteral("crdisk"), QStringLiteral("1"));
        g.Settings.SetVar(QStringLiteral("vdisk"), QStringLiteral("w"));
        g.Settings.SetVar(QStringLiteral("ip"), QStringLiteral("*"));
        for (const char* k : {"sv91", "sv92", "sv93", "sv94", "sv107"})
            g.Settings.SetVar(QString::fromLatin1(k), QStringLiteral("<%1>").arg(QString::fromLatin1(k)));
    }
    ~DriveTree()
    {
        core::globals().RootDir.clear();
        if (savedRuntime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
    }

    core::TAssocArray& settings() { return core::globals().Settings; }
    QString link() const { return runtime + QStringLiteral("/tavrix/w"); }
    QString log() const { return QString::fromUtf8(testsupport::readFile(core::logFilePath())); }
};

} // namespace

TEST(VirtualDrive, LinkMadeUsedAndRemoved)
{
    DriveTree d;
    TForm4 f;
    f.VirtualDiskNeeded = core::virtualDiskNeededFor(d.root);
    ASSERT_TRUE(f.VirtualDiskNeeded);
    ASSERT_EQ(core::virtualDrivePath(QStringLiteral("w")), d.link());

    ASSERT_TRUE(servers::MountVirtualDrive(f));
    EXPECT_EQ(f.ToolsHost, "127.0.0.1");
    EXPECT_EQ(QFileInfo(d.link()).symLinkTarget(), d.root);
    EXPECT_EQ(testsupport::readFile(d.link() + "/userdata/init.ini"), "[main]\nlang=English\n");
    // Written through the drive, found in the program folder.
    QFile through(d.link() + "/userdata/through.txt");
    ASSERT_TRUE(through.open(QIODevice::WriteOnly));
    through.write("x");
    through.close();
    EXPECT_TRUE(QFileInfo::exists(d.root + "/userdata/through.txt"));
    EXPECT_TRUE(d.log().contains("  <sv93>\n"));
    struct stat st {
    };
    ASSERT_EQ(::lstat(QFile::encodeName(d.runtime + "/tavrix").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A link left from a run without a stop is ours: the start maps again without a conflict.
    EXPECT_TRUE(servers::MountVirtualDrive(f));

    servers::RemoveVirtualDrive(f);
    EXPECT_FALSE(QFileInfo(d.link()).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(d.root + "/userdata/init.ini"));
    servers::RemoveVirtualDrive(f); // nothing left to remove: silent
}

TEST(VirtualDrive, WhenTheDriveIsUsed)
{
    DriveTree d;
    const QString plain = d.tree.mkdir("plain/stack_1");
    d.tree.write("plain/stack_1/userdata/init.ini", "");
    struct Case {
        const char* crdisk;
        bool blankInPath;
        DriveMount result;
        bool requirementMet;
    };
    const Case cases[] = {
        {"1", false, DriveMount::NotInUse, true}, {"1", true, DriveMount::Mounted, true},
        {"2", false, DriveMount::Mounted, true},  {"0", false, DriveMount::NotInUse, true},
        {"0", true, DriveMount::NotInUse, false}, {"7", false, DriveMount::Mounted, true},
    };
    for (const Case& c : cases) {
        const QString root = c.blankInPath ? d.root : plain;
        const bool needed = core::virtualDiskNeededFor(root);
        d.settings().SetVar("crdisk", c.crdisk);
        const std::string name = std::string("crdisk ") + c.crdisk + (c.blankInPath ? " blank" : " plain");
        EXPECT_EQ(servers::VirtualDriveRequirementMet(d.settings(), needed), c.requirementMet) << name;
        EXPECT_EQ(servers::MountVirtualDrive(d.settings(), root, needed), c.result) << name;
        EXPECT_EQ(QFileInfo(d.link()).isSymLink(), c.result == DriveMount::Mounted) << name;
        servers::RemoveVirtualDrive(d.settings(), root, needed);
        EXPECT_FALSE(QFileInfo(d.link()).isSymLink()) << name;
    }
    EXPECT_TRUE(d.log().contains("  <sv107>\n"));
}

TEST(VirtualDrive, ForeignThingAtThePlaceIsLeftAloneAndReported)
{
    struct Case {
        const char* name;
        std::function<void(const DriveTree&)> make;
    };
    const Case cases[] = {
        {"folder", [](const DriveTree& d) { QDir().mkpath(d.link()); }},
        {"file", [](const DriveTree& d) { d.tree.write("run/tavrix/w", "mine"); }},
        {"other installation's link", [](const DriveTree& d) { QFile::link(d.tree.mkdir("other stack"), d.link()); }},
        {"dangling link", [](const DriveTree& d) { QFile::link(d.tree.file("gone"), d.link()); }},
    };
    for (const Case& c : cases) {
        DriveTree d;
        QDir().mkpath(d.runtime + "/tavrix");
        c.make(d);
        const QFileInfo before(d.link());
        TForm4 f;
        f.VirtualDiskNeeded = true;
        f.ToolsHost = "unchanged";
        EXPECT_FALSE(servers::MountVirtualDrive(f)) << c.name;
        EXPECT_EQ(f.ToolsHost, "unchanged") << c.name;
        EXPECT_TRUE(d.log().contains("  <sv91> w: <sv92>\n")) << c.name;
        EXPECT_FALSE(d.log().contains("<sv93>")) << c.name;
        servers::RemoveVirtualDrive(f);
        const QFileInfo after(d.link());
        EXPECT_TRUE(after.exists() || after.isSymLink()) << c.name;
        EXPECT_EQ(after.isSymLink(), before.isSymLink()) << c.name;
        EXPECT_EQ(after.symLinkTarget(), before.symLinkTarget()) << c.name;
    }
}

TEST(VirtualDrive, MountFailures)
{
    {
        // The folder does not show through the link: reported, and the link taken away again.
        DriveTree d;
        QFile::remove(d.root + "/userdata/init.ini");
        EXPECT_EQ(servers::MountVirtualDrive(d.settings(), d.root, true, 1), DriveMount::NotVisible);
        EXPECT_FALSE(QFileInfo(d.link()).isSymLink());
        EXPECT_TRUE(d.log().contains("  <sv94> w: \n"));
    }
    {
        // A letter that would name another place is refused; nothing is made outside the link folder.
        DriveTree d;
        d.settings().SetVar("vdisk", "../escape");
        EXPECT_EQ(servers::MountVirtualDrive(d.settings(), d.root, true), DriveMount::Refused);
        EXPECT_FALSE(QFileInfo(d.runtime + "/escape").isSymLink());
        EXPECT_TRUE(d.log().contains("  <sv94> ../escape: \n"));
    }
    {
        // A link folder that someone else made (here: a link to a shared folder) is not used.
        DriveTree d;
        const QString shared = d.tree.mkdir("shared");
        ::chmod(QFile::encodeName(shared).constData(), 0777);
        QFile::link(shared, d.runtime + "/tavrix");
        EXPECT_EQ(servers::MountVirtualDrive(d.settings(), d.root, true), DriveMount::Refused);
        EXPECT_TRUE(QDir(shared).isEmpty());
    }
}

TEST(VirtualDrive, WithoutRuntimeFolderLinksLiveInAPrivateTmpFolder)
{
    DriveTree d;
    qunsetenv("XDG_RUNTIME_DIR");
    d.settings().SetVar("vdisk", "j");
    const QString link = QStringLiteral("/tmp/tavrix-%1/j").arg(::getuid());
    if (QFileInfo(link).isSymLink() || QFileInfo::exists(link))
        GTEST_SKIP() << link.toStdString() << " is taken";
    ASSERT_EQ(servers::MountVirtualDrive(d.settings(), d.root, true), DriveMount::Mounted);
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), d.root);
    struct stat st {
    };
    ASSERT_EQ(::lstat(QFile::encodeName(QFileInfo(link).path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    servers::RemoveVirtualDrive(d.settings(), d.root, true);
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}
