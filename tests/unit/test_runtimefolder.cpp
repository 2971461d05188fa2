// The runtime folder the panel sets up where XDG_RUNTIME_DIR is unset: a private folder of the user's
// own, made or checked before it is used; a link or another user's folder is never used.

#include "platform/RuntimeFolder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

// XDG_RUNTIME_DIR as the test found it, given back at its end.
struct RuntimeVariable {
    QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    bool wasSet = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    ~RuntimeVariable()
    {
        if (wasSet)
            qputenv("XDG_RUNTIME_DIR", saved);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }
};

struct stat statOf(const QString& path)
{
    struct stat st{};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

} // namespace

TEST(RuntimeFolder, APrivateFolderOfTheUsersOwnAndNeverALinkOrAnotherUsersFolder)
{
    RuntimeVariable keep;
    const QString usual = QStringLiteral("/runtime-") + QString::number(::geteuid());
    const struct Case {
        const char* what;
        std::function<void(const QString& base)> before;
        bool usesTheUsualFolder;
    } cases[] = {
        {"none there yet", [](const QString&) {}, true},
        {"the user's own, open to others",
         [&](const QString& base) {
             ASSERT_TRUE(QDir().mkdir(base + usual));
             ASSERT_EQ(::chmod(QFile::encodeName(base + usual).constData(), 0777), 0);
         },
         true},
        {"a link to a folder of the user's",
         [&](const QString& base) {
             ASSERT_TRUE(QDir().mkdir(base + QStringLiteral("/elsewhere")));
             ASSERT_TRUE(QFile::link(base + QStringLiteral("/elsewhere"), base + usual));
         },
         false},
        {"a file", [&](const QString& base) { ASSERT_TRUE(QFile(base + usual).open(QIODevice::WriteOnly)); },
         false},
        {"another user's folder",
         [&](const QString& base) {
             ASSERT_TRUE(QDir().mkdir(base + usual));
             // Only root can give a folder away; the test runs as root as the suite does.
             ASSERT_EQ(::chown(QFile::encodeName(base + usual).constData(), 65534, 65534), 0)
                 << "giving the folder to another user needs root";
             ASSERT_EQ(::chmod(QFile::encodeName(base + usual).constData(), 0700), 0);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempTree base;
        c.before(base.path());
        if (::testing::Test::HasFatalFailure())
            return;
        struct stat found{};
        if (!c.usesTheUsualFolder)
            found = statOf(base.path() + usual);
        qunsetenv("XDG_RUNTIME_DIR");
        QString notice;
        const QString folder = platform::preparePrivateRuntimeFolder(base.path(), &notice);
        ASSERT_FALSE(folder.isEmpty()) << notice.toStdString();
        EXPECT_EQ(qEnvironmentVariable("XDG_RUNTIME_DIR"), folder);
        const struct stat used = statOf(folder);
        EXPECT_TRUE(S_ISDIR(used.st_mode));
        EXPECT_EQ(used.st_uid, ::geteuid());
        EXPECT_EQ(used.st_mode & 07777, 0700u);
        if (c.usesTheUsualFolder) {
            EXPECT_EQ(folder, base.path() + usual);
            EXPECT_TRUE(notice.isEmpty()) << "quiet: " << notice.toStdString();
        } else {
            EXPECT_NE(folder, base.path() + usual);
            EXPECT_TRUE(folder.startsWith(base.path() + usual + QLatin1Char('-'))) << folder.toStdString();
            EXPECT_TRUE(notice.contains(folder)) << "says which folder it uses: " << notice.toStdString();
            // What was there is left as it was.
            const struct stat after = statOf(base.path() + usual);
            EXPECT_EQ(after.st_mode, found.st_mode);
            EXPECT_EQ(after.st_uid, found.st_uid);
        }
    }
    // A runtime folder the session gives is left alone.
    testsupport::TempTree base;
    qputenv("XDG_RUNTIME_DIR", "/run/user/4242");
    QString notice;
    EXPECT_TRUE(platform::preparePrivateRuntimeFolder(base.path(), &notice).isEmpty());
    EXPECT_EQ(qgetenv("XDG_RUNTIME_DIR"), QByteArray("/run/user/4242"));
    EXPECT_TRUE(QDir(base.path()).isEmpty());
    EXPECT_TRUE(notice.isEmpty());
}
