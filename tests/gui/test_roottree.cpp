// Root's panel in a tree that another user can change: root writes the tree's log, narrows its secret
// files' modes and replaces its settings files, and follows no link of that user's to any other file.

#include "PanelTree.h"
#include "app/PanelApplication.h"
#include "app/RootTree.h"
#include "app/general.h"
#include "core/Profiles.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>

using paneltest::PanelTree;
using paneltest::RecordingDialogs;

namespace
{

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// A file of root's outside the tree, as the system holds them: what a planted link would lead to.
struct Target {
    QString path;
    QByteArray bytes;
    unsigned mode;
};

Target makeTarget(const testsupport::TempTree& outside, const QString& name, unsigned mode)
{
    Target t{outside.write(name, "root:x:0:0:root:/root:/bin/bash\n" + name.toUtf8() + "\n"), {}, mode};
    t.bytes = testsupport::readFile(t.path);
    EXPECT_EQ(::chmod(native(t.path).constData(), mode), 0);
    return t;
}

void expectUnchanged(const Target& t)
{
    EXPECT_EQ(testsupport::readFile(t.path), t.bytes) << t.path.toStdString();
    struct stat st {
    };
    ASSERT_EQ(::stat(native(t.path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777u, t.mode) << t.path.toStdString();
    EXPECT_EQ(st.st_uid, 0u) << t.path.toStdString();
}

// A link made by nobody, as nobody would plant it in a folder of theirs.
void plantLink(const QString& link, const QString& target)
{
    QFile::remove(link);
    ASSERT_EQ(::symlink(native(target).constData(), native(link).constData()), 0) << link.toStdString();
    ASSERT_EQ(::lchown(native(link).constData(), kNobody, kNogroup), 0);
}

void giveToNobody(const QString& path)
{
    ASSERT_EQ(::lchown(native(path).constData(), kNobody, kNogroup), 0) << path.toStdString();
}

class RootTreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!testsupport::isRoot())
            GTEST_SKIP() << "root's refusal of another user's tree needs root (the test gives files to nobody)";
        panel = std::make_unique<PanelApplication>();
        platform::setDialogs(&boxes);
    }
    void TearDown() override
    {
        if (!panel)
            return;
        panel.reset();
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }

    RecordingDialogs boxes;
    std::unique_ptr<PanelApplication> panel;
};

// Each write root's start makes in the tree, with a link of nobody's in its place leading to a file of
// the system: the start is refused with a box naming nobody, and no target changes by a byte or a bit.
TEST_F(RootTreeTest, RootRefusesATreeAnotherUserCanChangeAndNoLinkOfTheirsIsFollowed)
{
    testsupport::TempTree outside;
    const struct {
        const char* rel;       // in userdata/, nobody's folder
        const char* writtenBy; // the write root would make through it
        unsigned mode;
    } links[] = {
        {"userdata/logs/main.log", "log", 0644},
        {"userdata/init.ini", "installation key (file replacement)", 0644},
        {"userdata/profiles/Default.ini", "narrowing", 0644},
        {"userdata/profiles/Default_ftpusers.txt", "narrowing of a set-user file", 04755},
    };
    PanelTree t;
    QList<Target> targets;
    for (const auto& l : links) {
        targets << makeTarget(outside, QFileInfo(QString::fromLatin1(l.rel)).fileName(), l.mode);
        // The link's target is a readable copy of what it replaces, so every step would go on through it.
        plantLink(t.tree.file(QString::fromLatin1(l.rel)), targets.last().path);
    }
    for (const char* folder : {"userdata", "userdata/logs", "userdata/profiles"})
        giveToNobody(t.tree.file(QString::fromLatin1(folder)));

    EXPECT_EQ(panel->start(t.program(), QStringLiteral("/debug")), std::optional<int>(1));
    ASSERT_EQ(boxes.shown.size(), 1);
    const QString text = boxes.shown[0].text;
    EXPECT_EQ(boxes.shown[0].type, platform::MsgType::Error);
    EXPECT_TRUE(text.contains(QStringLiteral("belongs to nobody"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("sudo -u nobody ") + t.program())) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("sudo chown -R root: ") + t.root())) << text.toStdString();
    for (int i = 0; i < targets.size(); ++i) {
        SCOPED_TRACE(links[i].writtenBy);
        expectUnchanged(targets[i]);
    }
}

// What makes a tree one root refuses: an entry of another user's anywhere in it or on its way, or one
// that others may write to; a sticky folder on the way (as /tmp) is fine, a tree wholly root's is.
TEST_F(RootTreeTest, HazardsOfATreeOnItsWayAndInside)
{
    const struct {
        const char* name;
        const char* where; // the entry, below the base folder
        unsigned baseMode; // of the folder holding the tree
        std::function<void(const QString& entry)> make;
        bool refused;
        bool foreign;
        bool onTheWay;
    } rows[] = {
        {"root's own tree", "", 0755, [](const QString&) {}, false, false, false},
        {"below a sticky folder open to all", "", 01777, [](const QString&) {}, false, false, false},
        {"group-writable file of root's group", "tree/userdata/init.ini", 0755,
         [](const QString& e) { ::chmod(native(e).constData(), 0664); }, false, false, false},
        {"folder of nobody's", "tree/userdata", 0755, giveToNobody, true, true, false},
        {"link of nobody's", "tree/userdata/logs/main.log", 0755,
         [](const QString& e) { plantLink(e, QStringLiteral("/etc/passwd")); }, true, true, false},
        {"file others may write", "tree/userdata/profiles/Default.ini", 0755,
         [](const QString& e) { ::chmod(native(e).constData(), 0646); }, true, false, false},
        {"file nobody's group may write", "tree/userdata/profiles/Default.ini", 0755,
         [](const QString& e) {
             ::chmod(native(e).constData(), 0664);
             ::chown(native(e).constData(), 0, kNogroup);
         },
         true, false, false},
        {"sticky folder in the tree open to all", "tree/userdata/tmp", 0755,
         [](const QString& e) {
             QDir().mkpath(e);
             ::chmod(native(e).constData(), 01777);
         },
         true, false, false},
        {"folder on the way open to all", "", 0777, [](const QString&) {}, true, false, true},
        {"folder on the way of nobody's", "", 0755, [](const QString&) {}, true, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::TempTree base;
        ASSERT_EQ(::chmod(native(base.path()).constData(), row.baseMode), 0);
        if (QByteArray(row.name).endsWith("of nobody's") && row.onTheWay)
            giveToNobody(base.path());
        const QString tree = base.mkdir(QStringLiteral("tree"));
        base.write(QStringLiteral("tree/userdata/init.ini"), "[main]\n");
        base.write(QStringLiteral("tree/userdata/profiles/Default.ini"), "[main]\n");
        base.mkdir(QStringLiteral("tree/userdata/logs"));
        const QString entry = base.file(QString::fromLatin1(row.where));
        row.make(entry);
        const roottree::Hazard h = roottree::hazardOf(tree);
        EXPECT_EQ(!h.path.isEmpty(), row.refused) << h.path.toStdString();
        if (!row.refused)
            continue;
        EXPECT_EQ(h.path, row.onTheWay ? base.path() : entry);
        EXPECT_EQ(h.foreign, row.foreign);
        EXPECT_EQ(h.onTheWay, row.onTheWay);
        const QString text = roottree::refusalText(h, tree, tree + QStringLiteral("/Tavrix"));
        EXPECT_TRUE(text.contains(h.path)) << text.toStdString();
        if (row.foreign)
            EXPECT_TRUE(text.contains(QStringLiteral("belongs to nobody"))) << text.toStdString();
        else
            EXPECT_TRUE(text.contains(QStringLiteral("sudo chmod go-w ") + h.path)) << text.toStdString();
    }
}

// A tree on read-only media (a CD, here a read-only bind mount of its own) can be changed by nobody,
// whoever owns its files: root copies it and runs from the copy. The way to it is still checked.
TEST_F(RootTreeTest, WhatAReadOnlyMountHoldsIsNoHazard)
{
    testsupport::TempTree base;
    const QString tree = base.mkdir(QStringLiteral("tree"));
    giveToNobody(base.write(QStringLiteral("tree/userdata/init.ini"), "[main]\n"));
    ASSERT_EQ(roottree::hazardOf(tree).path, tree + QStringLiteral("/userdata/init.ini"));
    // In a child with a mount namespace of its own, so that the mount leaves no trace.
    int answer[2];
    ASSERT_EQ(::pipe(answer), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const QByteArray at = native(tree);
        const bool mounted = ::unshare(CLONE_NEWNS) == 0 &&
                             ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                             ::mount(at.constData(), at.constData(), nullptr, MS_BIND, nullptr) == 0 &&
                             ::mount(nullptr, at.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
        const QByteArray found = mounted ? roottree::hazardOf(tree).path.toUtf8() + '\n' : QByteArray("no mount\n");
        [[maybe_unused]] const ssize_t n = ::write(answer[1], found.constData(), static_cast<size_t>(found.size()));
        ::_exit(0);
    }
    ::close(answer[1]);
    char buf[4096];
    const ssize_t n = ::read(answer[0], buf, sizeof buf);
    ::close(answer[0]);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(QByteArray(buf, n > 0 ? n : 0), "\n");
}

} // namespace

// Narrowing in a tree root may run from: a secret file that is a link, or has a second name, may be any
// file of the system and is left alone; an ordinary one loses only the group's and others' bits.
TEST(NarrowSecretFiles, TouchesOnlyTheTreesOwnFilesAndOnlyTheirGroupAndOtherBits)
{
    testsupport::TempTree tree;
    testsupport::TempTree outside;
    const QString elsewhere = outside.write(QStringLiteral("passwd"), "root:x:0:0\n");
    ASSERT_EQ(::chmod(native(elsewhere).constData(), 0644), 0);
    const QString second = outside.write(QStringLiteral("shadow-like"), "x\n");
    ASSERT_EQ(::chmod(native(second).constData(), 0644), 0);
    const QString profiles = tree.mkdir(QStringLiteral("userdata/profiles"));
    ASSERT_EQ(::symlink(native(elsewhere).constData(), native(profiles + QStringLiteral("/Linked.ini")).constData()),
              0);
    ASSERT_EQ(::link(native(second).constData(), native(profiles + QStringLiteral("/Hard.ini")).constData()), 0);
    const QString setUser = tree.write(QStringLiteral("userdata/profiles/SetUser.ini"), "[main]\n");
    ASSERT_EQ(::chmod(native(setUser).constData(), 04764), 0);
    const QString plain = tree.write(QStringLiteral("userdata/init.ini"), "[main]\n");
    ASSERT_EQ(::chmod(native(plain).constData(), 0644), 0);

    const QList<core::NarrowedFile> narrowed = core::narrowSecretFiles(tree.path());
    QStringList touched;
    for (const core::NarrowedFile& n : narrowed)
        touched << QFileInfo(n.path).fileName();
    EXPECT_EQ(touched, (QStringList{QStringLiteral("init.ini"), QStringLiteral("SetUser.ini")}));
    EXPECT_EQ(testsupport::modeOf(elsewhere), 0644u);
    EXPECT_EQ(testsupport::modeOf(second), 0644u);
    EXPECT_EQ(testsupport::modeOf(setUser), 04700u);
    EXPECT_EQ(testsupport::modeOf(plain), 0600u);
}
