// ./run as root, before anything is installed or built: a FOLDER that the web server's workers (www-data)
// could not reach is refused at once; an ACL entry an earlier assembly granted www-data on the tree's way
// is named once, with the command that takes it back. Real scripts, real folders, real ACLs.

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{

struct Ran {
    int code = -1;
    QString err;
};

Ran runScript(const QString& program, const QStringList& args, const QString& workDir = QString())
{
    QProcess p;
    p.setWorkingDirectory(workDir);
    p.start(program, args);
    Ran r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("still running after 120 s");
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

bool hasWwwData()
{
    return QProcess::execute(QStringLiteral("id"), {QStringLiteral("www-data")}) == 0;
}

// A clone of the scripts ./run calls first, whose installer of packages records that it ran and fails:
// the run must end before it.
struct Clone {
    testsupport::TempTree t;
    QString ranMarker = t.file(QStringLiteral("install-deps-ran"));

    Clone()
    {
        for (const char* script : {"www-closed", "choose-tree", "refuse-closed", "name-old-acl"})
            copy(QStringLiteral("scripts/") + QLatin1String(script));
        copy(QStringLiteral("run"));
        t.write(QStringLiteral("scripts/install-deps"),
                "#!/bin/sh\ntouch '" + QFile::encodeName(ranMarker) + "'\nexit 3\n");
        ::chmod(QFile::encodeName(t.file(QStringLiteral("scripts/install-deps"))).constData(), 0755);
    }
    void copy(const QString& rel)
    {
        QDir().mkpath(QFileInfo(t.file(rel)).path());
        ASSERT_TRUE(QFile::copy(QStringLiteral(TAVRIX_SOURCE_DIR "/") + rel, t.file(rel))) << rel.toStdString();
    }
};

} // namespace

TEST(RunScript, AFolderClosedToTheWebServersWorkersIsRefusedBeforeAnythingIsInstalled)
{
    if (!testsupport::isRoot() || !hasWwwData())
        GTEST_SKIP() << "the workers' reach is root's question (the web server's user www-data runs them)";
    Clone clone;
    testsupport::TempTree closed; // 0700, as root's home
    ASSERT_EQ(::chmod(QFile::encodeName(closed.path()).constData(), 0700), 0);
    const QString folder = closed.file(QStringLiteral("stack"));
    const Ran r = runScript(clone.t.file(QStringLiteral("run")), {folder});
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("run: ") + closed.path() + QStringLiteral(" is closed to other users")))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("Assemble the tree where every user may enter instead: ./run ")))
        << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(clone.ranMarker)) << "install-deps ran before the refusal";
    EXPECT_FALSE(QFileInfo::exists(folder));

    // A folder the workers reach goes on to the installer (which here stops the run).
    const Ran open = runScript(clone.t.file(QStringLiteral("run")), {QStringLiteral("/tmp/tavrix-run-test/stack")});
    EXPECT_EQ(open.code, 3) << open.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(clone.ranMarker));
}

TEST(RunScript, AnOldAssemblysAclEntryOnTheWayIsNamedOnceWithItsCommand)
{
    if (!testsupport::isRoot() || !hasWwwData())
        GTEST_SKIP() << "granting www-data an ACL entry needs root";
    testsupport::TempTree base;
    const QString closed = base.mkdir(QStringLiteral("home"));
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0700), 0);
    const QString tree = base.mkdir(QStringLiteral("home/stack/userdata"));
    const QString script = QStringLiteral(TAVRIX_SOURCE_DIR "/scripts/name-old-acl");
    const QString treeDir = QFileInfo(tree).path();

    EXPECT_EQ(runScript(script, {treeDir}).err, QString()) << "no entry: nothing to say";
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("setfacl"), {QStringLiteral("-m"), QStringLiteral("u:www-data:--x"), closed}),
        0);
    const Ran first = runScript(script, {treeDir});
    EXPECT_EQ(first.code, 0);
    EXPECT_EQ(first.err.count(QStringLiteral("name-old-acl: ")), 1) << first.err.toStdString();
    EXPECT_TRUE(first.err.contains(closed + QStringLiteral(" lets the user www-data pass through an ACL entry")))
        << first.err.toStdString();
    EXPECT_TRUE(first.err.trimmed().endsWith(QStringLiteral("setfacl -x u:www-data ") + closed))
        << first.err.toStdString();
    // The entry stays as it was: the start names it and goes on.
    QProcess acl;
    acl.start(QStringLiteral("getfacl"), {QStringLiteral("-cp"), closed});
    ASSERT_TRUE(acl.waitForFinished(30000));
    EXPECT_TRUE(acl.readAllStandardOutput().contains("user:www-data:--x"));

    EXPECT_EQ(runScript(script, {treeDir}).err, QString()) << "named once";
    // Another folder with such an entry changes what is to be said: said again.
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("setfacl"), {QStringLiteral("-m"), QStringLiteral("u:www-data:--x"), treeDir}),
        0);
    const Ran again = runScript(script, {treeDir});
    EXPECT_EQ(again.err.count(QStringLiteral("name-old-acl: ")), 2) << again.err.toStdString();
    // Taken back: nothing to say, and a new grant is named anew.
    for (const QString& dir : {closed, treeDir})
        QProcess::execute(QStringLiteral("setfacl"), {QStringLiteral("-x"), QStringLiteral("u:www-data"), dir});
    EXPECT_EQ(runScript(script, {treeDir}).err, QString());
    EXPECT_FALSE(QFileInfo::exists(tree + QStringLiteral("/.www-data-acl-named")));
}
