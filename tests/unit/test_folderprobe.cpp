// The folder probe answers as QFileInfo does, for paths inside its folder and outside it alike.

#include "core/FolderProbe.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

TEST(FolderProbe, AnswersAsFileInfoDoes)
{
    testsupport::TempTree t;
    t.mkdir(QStringLiteral("sites/a/public"));
    t.write(QStringLiteral("sites/a/favicon.ico"), "x");
    t.write(QStringLiteral("sites/file"), "x");
    t.mkdir(QStringLiteral("sites/\u00FCber \u6F22"));
    t.mkdir(QStringLiteral("outside"));
    ASSERT_TRUE(QFile::link(t.file(QStringLiteral("sites/a")), t.file(QStringLiteral("sites/link-dir"))));
    ASSERT_TRUE(QFile::link(t.file(QStringLiteral("sites/file")), t.file(QStringLiteral("sites/link-file"))));
    ASSERT_TRUE(QFile::link(t.file(QStringLiteral("sites/none")), t.file(QStringLiteral("sites/link-none"))));
    ASSERT_TRUE(QFile::link(t.file(QStringLiteral("outside")), t.file(QStringLiteral("sites/link-out"))));
    // Relative links resolve from where they lie, through the folder's parent too.
    ASSERT_TRUE(QFile::link(QStringLiteral("../outside"), t.file(QStringLiteral("sites/rel-out"))));
    const QString s = t.file(QStringLiteral("sites"));
    // Neither a folder nor a regular file, yet there.
    ASSERT_EQ(::mkfifo(QFile::encodeName(s + QStringLiteral("/fifo")).constData(), 0600), 0);

    struct Case {
        QString path;
        bool dir;
        bool file;
        bool exists;
    };
    const Case cases[] = {
        {s + QStringLiteral("/a"), true, false, true},
        {s + QStringLiteral("/a/"), true, false, true},
        {s + QStringLiteral("//a//public"), true, false, true},
        {s + QStringLiteral("/a/favicon.ico"), false, true, true},
        {s + QStringLiteral("/a/favicon.ico/"), false, false, false},
        {s + QStringLiteral("/a/missing"), false, false, false},
        {s + QStringLiteral("/file"), false, true, true},
        {s + QStringLiteral("/fifo"), false, false, true},
        {s + QStringLiteral("/\u00FCber \u6F22"), true, false, true},
        {s + QStringLiteral("/link-dir/favicon.ico"), false, true, true},
        {s + QStringLiteral("/link-dir"), true, false, true},
        {s + QStringLiteral("/link-dir/"), true, false, true},
        {s + QStringLiteral("/link-file/"), false, false, false},
        {s + QStringLiteral("/link-file"), false, true, true},
        {s + QStringLiteral("/link-none"), false, false, false},
        {s + QStringLiteral("/link-out"), true, false, true},
        {s + QStringLiteral("/rel-out"), true, false, true},
        {s + QStringLiteral("/../outside"), true, false, true},
        {s + QStringLiteral("/a/../file"), false, true, true},
        {s + QStringLiteral("/"), true, false, true},
        {s, true, false, true},
        {s + QStringLiteral("x/a"), false, false, false}, // another folder whose name begins the same
        {t.file(QStringLiteral("outside")), true, false, true},
        {QStringLiteral("sites/a"), false, false, false}, // relative: not from the probe's folder
        {QString(), false, false, false},
        {s + QStringLiteral("/a") + QChar(0) + QStringLiteral("x"), false, false, false},
    };
    for (const QString& folder : {s, s + QStringLiteral("/"), s + QStringLiteral("/missing-folder")}) {
        const core::FolderProbe probe(folder);
        // Asked a second time once the probe has listed its folder.
        for (int round = 0; round < 2; ++round)
            for (const Case& c : cases) {
                SCOPED_TRACE((folder + QStringLiteral(" | ") + c.path).toStdString());
                EXPECT_EQ(probe.isDir(c.path), c.dir);
                EXPECT_EQ(probe.isFile(c.path), c.file);
                EXPECT_EQ(probe.exists(c.path), c.exists);
                // The plain way agrees.
                EXPECT_EQ(QFileInfo(c.path).isDir(), c.dir);
                EXPECT_EQ(QFileInfo(c.path).isFile(), c.file);
                EXPECT_EQ(QFileInfo::exists(c.path), c.exists);
            }
    }
}

// Many sites: the probe lists the folder once and still answers each name as a single question would,
// for a folder made after the listing too.
TEST(FolderProbe, AFolderListedOnceAnswersAsFileInfoDoes)
{
    testsupport::TempTree t;
    for (int i = 0; i < 100; ++i) {
        if (i % 3 == 0)
            t.write(QStringLiteral("sites/n%1").arg(i), "x");
        else if (i % 3 == 1)
            t.mkdir(QStringLiteral("sites/n%1").arg(i));
        else
            ASSERT_TRUE(QFile::link(t.file(QStringLiteral("sites/n%1").arg(i - 1)),
                                    t.file(QStringLiteral("sites/n%1").arg(i))));
    }
    const QString s = t.file(QStringLiteral("sites"));
    const core::FolderProbe probe(s);
    auto expectAsFileInfo = [&](const QString& name) {
        const QString path = s + QLatin1Char('/') + name;
        EXPECT_EQ(probe.isDir(path), QFileInfo(path).isDir()) << name.toStdString();
    };
    for (int i = 0; i < 110; ++i)
        expectAsFileInfo(QStringLiteral("n%1").arg(i));
    t.mkdir(QStringLiteral("sites/n105"));
    for (int i = 0; i < 110; ++i)
        expectAsFileInfo(QStringLiteral("n%1").arg(i));
}
