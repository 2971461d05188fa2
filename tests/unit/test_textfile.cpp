#include "core/TextFile.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <QFileInfo>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using core::TextEncoding;
using testsupport::TempTree;

namespace
{

QByteArray utf16(const QString& s, bool bigEndian)
{
    QByteArray out;
    for (const QChar c : s) {
        const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
        out += bigEndian ? QByteArray() + hi + lo : QByteArray() + lo + hi;
    }
    return out;
}

const QString kCyr = QStringLiteral("Профиль");

} // namespace

TEST(TextFile, ReadsByMarkAndCutsAtEveryLineEnd)
{
    const QString text = kCyr + QStringLiteral("\r\nb\nc\rd\r\r\ne\n");
    const QStringList lines = {kCyr, "b", "c", "d", "", "e"};
    struct Case {
        const char* name;
        QByteArray bytes;
        TextEncoding enc;
    };
    const Case cases[] = {
        {"plain utf-8", text.toUtf8(), TextEncoding::Utf8},
        {"utf-8 mark", "\xEF\xBB\xBF" + text.toUtf8(), TextEncoding::Utf8Bom},
        {"utf-16le mark", "\xFF\xFE" + utf16(text, false), TextEncoding::Utf16LE},
        {"utf-16be mark", "\xFE\xFF" + utf16(text, true), TextEncoding::Utf16BE},
    };
    TempTree t;
    for (const Case& c : cases) {
        const auto read = core::readTextLines(t.write("f.txt", c.bytes));
        ASSERT_TRUE(read) << c.name;
        EXPECT_EQ(read->lines, lines) << c.name;
        EXPECT_EQ(read->encoding, c.enc) << c.name;
    }
}

TEST(TextFile, LineCutting)
{
    struct Case {
        QString text;
        QStringList lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"\n", {""}},
        {"\n\n", {"", ""}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\n\rb", {"a", "", "b"}}, // LF CR is two line ends, not one
        {QString::fromUtf8("\xEF\xBB\xBF") + "x", {QString::fromUtf8("\xEF\xBB\xBF") + "x"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(core::splitLines(c.text), c.lines) << c.text.toStdString();
}

TEST(TextFile, MarkOnlyAtTheStartIsTaken)
{
    // A second mark is text; a mark alone is an empty file.
    EXPECT_EQ(core::decodeText("\xEF\xBB\xBF\xEF\xBB\xBF"
                               "a"),
              QString(QChar(0xFEFF)) + "a");
    EXPECT_EQ(core::decodeText("\xEF\xBB\xBF"), QString());
    EXPECT_EQ(core::decodeText("\xFF\xFE"), QString());
}

TEST(TextFile, WritesLfLinesInTheGivenEncoding)
{
    TempTree t;
    const QStringList lines = {kCyr + " a", "", "b"};
    const QByteArray body = (kCyr + " a\n\nb\n").toUtf8();
    struct Case {
        TextEncoding enc;
        QByteArray bytes;
    };
    const Case cases[] = {
        {TextEncoding::Utf8, body},
        {TextEncoding::Utf8Bom, "\xEF\xBB\xBF" + body},
        {TextEncoding::Utf16LE, "\xFF\xFE" + utf16(kCyr + " a\n\nb\n", false)},
        {TextEncoding::Utf16BE, "\xFE\xFF" + utf16(kCyr + " a\n\nb\n", true)},
    };
    for (const Case& c : cases) {
        const QString p = t.file("out.txt");
        ASSERT_TRUE(core::writeTextLines(p, lines, c.enc));
        EXPECT_EQ(t.read("out.txt"), c.bytes) << int(c.enc);
        const auto back = core::readTextLines(p);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->lines, lines);
        EXPECT_EQ(back->encoding, c.enc);
    }
    ASSERT_TRUE(core::writeTextLines(t.file("empty.txt"), {}, TextEncoding::Utf8Bom));
    EXPECT_EQ(t.read("empty.txt"), QByteArray("\xEF\xBB\xBF"));
}

TEST(TextFile, RandomLinesComeBackInEveryEncoding)
{
    // Pieces that stress the encoders: other scripts, a pair of surrogates, blanks and control characters.
    const QStringList pieces = {"a", "Я", "€", "\U0001F600", " ", "\t", "\x01", ";", "\"", "\u00A0", "\uFEFF"};
    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE(seed);
    QRandomGenerator rng(seed);
    TempTree t;
    const QString p = t.file("r.txt");
    for (int round = 0; round < 150; ++round) {
        const TextEncoding enc = TextEncoding(rng.bounded(4));
        QStringList lines;
        for (int n = int(rng.bounded(12)); n > 0; --n) {
            QString line;
            for (int k = int(rng.bounded(8)); k > 0; --k)
                line += pieces.at(int(rng.bounded(qsizetype(pieces.size()))));
            lines << line;
        }
        // A file without a mark cannot begin with U+FEFF: the reader takes it for the mark.
        if (enc == TextEncoding::Utf8 && !lines.isEmpty() && lines.first().startsWith(QChar(0xFEFF)))
            lines.first().prepend('a');
        ASSERT_TRUE(core::writeTextLines(p, lines, enc));
        const auto back = core::readTextLines(p);
        ASSERT_TRUE(back);
        ASSERT_EQ(back->lines, lines) << int(enc);
        ASSERT_EQ(back->encoding, enc);
    }
}

TEST(TextFile, FailedWritesReportAndLeaveTheOldFile)
{
    TempTree t;
    const QString old = t.write("dir/f.txt", "old\n");
    QString err;
    // A line break inside a line would make two lines: refused before anything is written.
    EXPECT_FALSE(core::writeTextLines(old, {"a\nb"}, TextEncoding::Utf8, &err));
    EXPECT_FALSE(err.isEmpty());
    EXPECT_EQ(t.read("dir/f.txt"), QByteArray("old\n"));

    t.write("file", "x");
    const QString targets[] = {t.file("missing/f.txt"), t.file("file/f.txt"), t.file("dir")};
    for (const QString& p : targets) {
        err.clear();
        EXPECT_FALSE(core::writeFileWhole(p, "new", &err)) << p.toStdString();
        EXPECT_FALSE(err.isEmpty());
    }
    EXPECT_FALSE(QFile::exists(t.file("missing")));
    EXPECT_EQ(t.read("file"), QByteArray("x"));
    EXPECT_EQ(t.read("dir/f.txt"), QByteArray("old\n"));

    EXPECT_FALSE(core::readTextFile(t.file("missing.txt"), &err));
    EXPECT_FALSE(core::readTextFile(t.file("dir"), &err));
}

TEST(TextFile, WriteReplacesTheFileInsteadOfRewritingIt)
{
    // A second name of the old file still shows the old bytes: the new file was written beside it and
    // renamed over it, so a crash mid-write cannot leave a half-written file under the name.
    TempTree t;
    const QString p = t.write("f.txt", "old\n");
    ASSERT_EQ(::link(QFile::encodeName(p).constData(), QFile::encodeName(t.file("old-link")).constData()), 0);
    // Settings files hold passwords: a private file stays private.
    const auto priv = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    ASSERT_TRUE(QFile::setPermissions(p, priv));
    ASSERT_TRUE(core::writeFileWhole(p, "new\n"));
    EXPECT_EQ(t.read("f.txt"), QByteArray("new\n"));
    EXPECT_EQ(t.read("old-link"), QByteArray("old\n"));
    EXPECT_EQ(QFile::permissions(p) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), priv);
}

// A file that holds a password is its owner's alone after every write: a new one is born so, one that
// others could read loses their rights (and keeps its owner's); an ordinary write keeps the mode it finds.
TEST(TextFile, OwnerOnlyWritesTakeTheOthersRights)
{
    TempTree t;
    const mode_t oldMask = ::umask(022);
    struct Case {
        const char* name;
        int before; // -1: no file yet
        core::Access access;
        int after;
    } cases[] = {
        {"new-secret", -1, core::Access::OwnerOnly, 0600},     {"wide-secret", 0644, core::Access::OwnerOnly, 0600},
        {"group-secret", 0660, core::Access::OwnerOnly, 0600}, {"private-secret", 0600, core::Access::OwnerOnly, 0600},
        {"new-plain", -1, core::Access::Keep, 0644},           {"wide-plain", 0644, core::Access::Keep, 0644},
    };
    for (const Case& c : cases) {
        const QString p = t.file(QString::fromLatin1(c.name));
        if (c.before >= 0) {
            t.write(QString::fromLatin1(c.name), "old\n");
            ASSERT_EQ(::chmod(QFile::encodeName(p).constData(), static_cast<mode_t>(c.before)), 0);
        }
        ASSERT_TRUE(core::writeFileWhole(p, "pass=secret\n", nullptr, core::Flush::ToDisk, c.access)) << c.name;
        EXPECT_TRUE(core::fileHolds(p, "pass=secret\n", c.after)) << c.name;
        // The unchanged bytes of a regenerated file do not keep a secret readable either.
        ASSERT_EQ(::chmod(QFile::encodeName(p).constData(), 0644), 0);
        ASSERT_TRUE(core::writeFileWhole(p, "pass=secret\n", nullptr, core::Flush::None, c.access)) << c.name;
        EXPECT_TRUE(core::fileHolds(p, "pass=secret\n", c.access == core::Access::OwnerOnly ? 0600 : 0644)) << c.name;
    }
    ::umask(oldMask);
}

TEST(TextFile, WriteRefusedInReadOnlyFolderKeepsOldFile)
{
    TempTree t;
    const QString p = t.write("ro/f.txt", "old\n");
    ASSERT_TRUE(testsupport::handToNobody(t.path())); // root writes into read-only folders: nobody does not
    QFile::setPermissions(t.file("ro"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QString err;
    {
        testsupport::AsNobody nobody;
        ASSERT_TRUE(nobody.ok());
        EXPECT_FALSE(core::writeFileWhole(p, "new\n", &err));
    }
    EXPECT_FALSE(err.isEmpty());
    QFile::setPermissions(t.file("ro"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(t.read("ro/f.txt"), QByteArray("old\n"));
}

// A writer killed in the middle of a write (here by the file-size limit's signal, at its first write)
// leaves the old file whole and one temporary named after it; removing the dead writers' temporaries
// takes that one and keeps what a live writer (this process) is filling.
TEST(TextFile, AKilledWriterLeavesOnlyATemporaryThatIsRecognisedLater)
{
    TempTree t;
    const QString p = t.write("dir/Default_links.txt", "old\n");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const struct rlimit noCore {
            0, 0
        }, small{4, 4};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::setrlimit(RLIMIT_FSIZE, &small);
        ::signal(SIGXFSZ, SIG_DFL);
        core::writeFileWhole(p, QByteArray(4096, 'n'));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was to be killed by SIGXFSZ";
    EXPECT_EQ(t.read("dir/Default_links.txt"), QByteArray("old\n"));
    const QString left = ".Default_links.txt.tavrix-" + QString::number(child) + "-";
    QStringList names = QDir(t.file("dir")).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(names.size(), 2) << names.join(' ').toStdString();
    names.removeOne("Default_links.txt");
    EXPECT_TRUE(names.first().startsWith(left) && names.first().size() == left.size() + 6)
        << names.first().toStdString();

    const QString live = core::temporaryPath(t.file("dir/Default.ini"), "abcdef");
    t.write("dir/" + QFileInfo(live).fileName(), "being written");
    core::removeStaleTemporaries(t.file("dir"));
    EXPECT_EQ(QDir(t.file("dir")).entryList(QDir::Files | QDir::Hidden),
              QStringList({QFileInfo(live).fileName(), "Default_links.txt"}));
}

namespace
{

ino_t inodeOf(const QString& path)
{
    struct stat st {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

// A generated file that already holds the new bytes keeps its inode (nothing freed, nothing written);
// any difference in the bytes, or a settings file, still goes through the replacement.
TEST(TextFile, GeneratedFileWithTheSameBytesIsLeftAsItIs)
{
    struct Case {
        const char* name;
        QByteArray old;
        QByteArray bytes;
        core::Flush flush;
        bool kept;
    };
    const Case cases[] = {
        {"same bytes", "a=1\nb=2\n", "a=1\nb=2\n", core::Flush::None, true},
        {"same length, other bytes", "a=1\nb=2\n", "a=1\nb=3\n", core::Flush::None, false},
        {"longer", "a=1\n", "a=1\nb=2\n", core::Flush::None, false},
        {"shorter", "a=1\nb=2\n", "a=1\n", core::Flush::None, false},
        {"empty stays empty", "", "", core::Flush::None, true},
        {"settings are always replaced", "a=1\n", "a=1\n", core::Flush::ToDisk, false},
    };
    for (const Case& c : cases) {
        TempTree t;
        const QString p = t.write("f.conf", c.old);
        const ino_t before = inodeOf(p);
        ASSERT_TRUE(core::writeFileWhole(p, c.bytes, nullptr, c.flush)) << c.name;
        EXPECT_EQ(t.read("f.conf"), c.bytes) << c.name;
        EXPECT_EQ(inodeOf(p) == before, c.kept) << c.name;
    }

    // Through a link the target is compared; the link stays a link either way.
    TempTree t;
    const QString target = t.write("real.conf", "x\n");
    ASSERT_TRUE(QFile::link(target, t.file("link.conf")));
    const ino_t before = inodeOf(target);
    ASSERT_TRUE(core::writeFileWhole(t.file("link.conf"), "x\n", nullptr, core::Flush::None));
    EXPECT_EQ(inodeOf(target), before);
    ASSERT_TRUE(core::writeFileWhole(t.file("link.conf"), "y\n", nullptr, core::Flush::None));
    EXPECT_TRUE(QFileInfo(t.file("link.conf")).isSymLink());
    EXPECT_EQ(t.read("real.conf"), QByteArray("y\n"));

    // A private file must also still be private and the user's to count as unchanged.
    const QString secret = t.write("secret.conf", "pw\n");
    ASSERT_TRUE(QFile::setPermissions(secret, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_TRUE(core::fileHolds(secret, "pw\n", 0600));
    ASSERT_TRUE(
        QFile::setPermissions(secret, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    EXPECT_FALSE(core::fileHolds(secret, "pw\n", 0600));
    EXPECT_FALSE(core::fileHolds(t.file("missing.conf"), ""));
    EXPECT_FALSE(core::fileHolds(t.path(), ""));
}
