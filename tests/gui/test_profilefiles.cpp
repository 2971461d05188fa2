// The settings files behind the save, the reset and the profile buttons: the name and value rules, a
// profile copied with its encodings, a profile deleted, the installation's defaults written back, and
// the files that hold passwords kept private.

#include "core/IniFile.h"
#include "core/Profiles.h"
#include "core/WebCredential.h"
#include "settings/ProfileFiles.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using testsupport::TempTree;

namespace
{

// The UTF-8 byte order mark. The expected contents include it wherever the source or the written
// default starts with it.
const QByteArray kBom("\xEF\xBB\xBF");

// Gives the permission bits alone: a regular file's 0100600 becomes 0600. A path that cannot be
// examined gives -1, which equals no mode, so a missing file fails the comparison too.
int modeOf(const QString& path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// The result is relative to the tree's root, as its write, read, file and mkdir take it.
QString profiles(const char* rel)
{
    return QStringLiteral("userdata/profiles/") + QString::fromUtf8(rel);
}

} // namespace

TEST(ProfileFiles, NameAndValueRules)
{
    // A profile name becomes part of file names, so dots and slashes are refused; "../x" would
    // lead out of the profiles folder. Both ё and Ё lie outside the Unicode run from А to я, so
    // each needs its own decision: the small letter is accepted, the capital is not.
    const struct {
        const char* name;
        bool allowed;
    } names[] = {
        {"Home", true},     {"Мой профиль (2) [x] {y} +_-", true},
        {"ёлка", true},     {"Ёлка", false},
        {"a.b", false},     {"../x", false},
        {"a/b", false},     {"tab\there", false},
        {"Ünïcode", false}, {"semi;colon", false},
        {"a\nb", false},    {"two  blanks", true},
    };
    for (const auto& n : names)
        EXPECT_EQ(settings::profileNameAllowed(QString::fromUtf8(n.name)), n.allowed) << n.name;

    // A web root may hold slashes and dots, which a profile name may not, but no letters beyond
    // ASCII and no brackets, although a profile name may have those.
    EXPECT_TRUE(settings::webRootAllowed(QStringLiteral("/srv/www-1/my_sites~+%&.d")));
    EXPECT_TRUE(settings::webRootAllowed(QStringLiteral("domains")));
    for (const char* bad : {"dómains", "sites[1]", "a\\b", "a;b", "a\"b", "$HOME", "a\tb", "a\nb"})
        EXPECT_FALSE(settings::webRootAllowed(QString::fromUtf8(bad))) << bad;
    // One closing slash is dropped, not all of them, so "www//" keeps one. The root folder stays
    // as it is, since dropping its only slash would leave an empty path.
    EXPECT_EQ(settings::webRootAsSaved(QStringLiteral("/")), QStringLiteral("/"));
    EXPECT_EQ(settings::webRootAsSaved(QStringLiteral("/srv/www/")), QStringLiteral("/srv/www"));
    EXPECT_EQ(settings::webRootAsSaved(QStringLiteral("www//")), QStringLiteral("www/"));

    const QString all = QStringLiteral("All addresses");
    // Commas count as dots and blanks are dropped before the address is judged. What then lacks
    // four parts, such as "1.2.3" or a host name, falls back to 127.0.0.1.
    const struct {
        const char* typed;
        const char* saved;
    } addresses[] = {
        {"All addresses", "*"},
        {"0.0.0.0", "*"},
        {" 192,168,1,5 ", "192.168.1.5"},
        {"10. 0. 0. 1", "10.0.0.1"},
        {"localhost", "127.0.0.1"},
        {"1.2.3", "127.0.0.1"},
        {"*", "*"},
    };
    for (const auto& a : addresses)
        EXPECT_EQ(settings::listenAddressAsSaved(QString::fromUtf8(a.typed), all), QString::fromUtf8(a.saved))
            << a.typed;

    // Blanks around the number are ignored, but the rest must be a whole integer. 99999999999
    // exceeds 2147483647, the largest 32-bit int, and gives no value instead of a wrapped one.
    EXPECT_EQ(settings::integerField(QStringLiteral(" 30 ")), 30);
    EXPECT_EQ(settings::integerField(QStringLiteral("-4")), -4);
    for (const char* bad : {"", "3x", "1.5", "99999999999"})
        EXPECT_FALSE(settings::integerField(QString::fromLatin1(bad)).has_value()) << bad;
}

TEST(ProfileFiles, ExistingNamesMatchWithoutRegardToCase)
{
    // On a case-sensitive file system a plain look for home.ini would miss Home.ini, so the names
    // themselves have to be compared. "Homes" shows that the whole name counts, not its beginning.
    TempTree t;
    t.write(profiles("Home.ini"), "[main]\n");
    EXPECT_TRUE(settings::profileExists(t.path(), QStringLiteral("home")));
    EXPECT_TRUE(settings::profileExists(t.path(), QStringLiteral("HOME")));
    EXPECT_FALSE(settings::profileExists(t.path(), QStringLiteral("Homes")));
}

// Settings file with a mark, a list with lines, a links file that holds only its mark (not copied), a
// missing scheduler file (not made); the copy keeps each encoding and ends every line with LF.
TEST(ProfileFiles, CopyKeepsEncodingsAndSkipsEmptyLists)
{
    TempTree t;
    t.write(profiles("Work.ini"), kBom + "[main]\r\nwebdir=\"my sites\"\r\npginitencode=UTF8\r\n");
    t.write(profiles("Work_aliases.txt"), "a.test;b.test\r\n*.c.test;b.test\r\n");
    t.write(profiles("Work_links.txt"), kBom);
    // UTF-16 little endian: a two-byte mark and six characters of two bytes make 14. The length is
    // given because the text holds zero bytes, which would otherwise end it early. Losing the
    // carriage return takes two bytes, hence 12 in the copy.
    t.write(profiles("Work_autostart.txt"), QByteArray("\xFF\xFE/\0b\0i\0n\0\r\0\n\0", 14));
    const QString name = QStringLiteral("Копия (2)");
    ASSERT_TRUE(settings::copyProfile(t.path(), QStringLiteral("Work"), name));

    const QString dir = core::profilesDir(t.path()) + QLatin1Char('/') + name;
    EXPECT_EQ(testsupport::readFile(dir + QStringLiteral(".ini")),
              kBom + "[main]\nwebdir=\"my sites\"\npginitencode=UTF8\n");
    EXPECT_EQ(testsupport::readFile(dir + QStringLiteral("_aliases.txt")), "a.test;b.test\n*.c.test;b.test\n");
    EXPECT_EQ(testsupport::readFile(dir + QStringLiteral("_autostart.txt")),
              QByteArray("\xFF\xFE/\0b\0i\0n\0\n\0", 12));
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("_links.txt")));
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("_cron.txt")));
}

// A new profile's settings file (mail passwords) and FTP users list are its owner's alone, whatever the
// modes of the files it copies; the other lists keep the usual mode.
TEST(ProfileFiles, CopyLeavesThePasswordFilesToTheirOwner)
{
    TempTree t;
    // The mask is fixed so that an ordinary new file gets 0666 without 022, that is 0644, on every
    // machine. It belongs to the whole process, so it has to hold during the copy and be put back
    // afterwards.
    const mode_t oldMask = ::umask(022);
    // All sources are readable by others, so a private copy cannot owe its mode to the file it
    // came from.
    for (const char* f : {"Work.ini", "Work_ftpusers.txt", "Work_aliases.txt"}) {
        const QString p = t.write(profiles(f), "[sendmail]\nauth_password=\"pw\"\n:;anna;pw;rw;/srv\n");
        ::chmod(QFile::encodeName(p).constData(), 0644);
    }
    // An older file under the new name that others could read is replaced by a private one.
    ::chmod(QFile::encodeName(t.write(profiles("New_ftpusers.txt"), "old\n")).constData(), 0644);
    ASSERT_TRUE(settings::copyProfile(t.path(), QStringLiteral("Work"), QStringLiteral("New")));
    ::umask(oldMask);
    EXPECT_EQ(modeOf(t.file(profiles("New.ini"))), 0600);
    EXPECT_EQ(modeOf(t.file(profiles("New_ftpusers.txt"))), 0600);
    EXPECT_EQ(modeOf(t.file(profiles("New_aliases.txt"))), 0644);
}

TEST(ProfileFiles, CopyThatCannotReadOrWriteLeavesNothing)
{
    // Two failures at different stages: the first while reading the sources, before any target
    // exists, the second partway through writing.
    TempTree t;
    t.write(profiles("Work.ini"), "[main]\n");
    t.write(profiles("Work_aliases.txt"), "a.test;b.test\n");
    // A source that cannot be read: nothing is written.
    t.mkdir(profiles("Work_cron.txt"));
    QString error;
    EXPECT_FALSE(settings::copyProfile(t.path(), QStringLiteral("Work"), QStringLiteral("New"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(core::listProfiles(t.path()), QStringList({"Work"}));
    // With the unreadable folder gone, the next attempt gets past the reading and fails only at a
    // target.
    QDir(t.file(profiles("Work_cron.txt"))).removeRecursively();

    // A target that cannot be written: what the copy wrote before it is gone again, an older file stays.
    t.write(profiles("New_links.txt"), kBom + "x;-;y\n");
    t.write(profiles("Work_links.txt"), kBom + "title;-;https://example.test/\n");
    t.write(profiles("Work_autostart.txt"), "/bin/true\n");
    // A folder in the place of the autostart list cannot be replaced by a file. The links list is
    // written before this point, which is why its new content is expected below.
    t.mkdir(profiles("New_autostart.txt"));
    EXPECT_FALSE(settings::copyProfile(t.path(), QStringLiteral("Work"), QStringLiteral("New"), &error));
    // The undo covers the files this copy created. New.ini and the aliases list did not exist
    // before, so they must go; otherwise a half-copied profile would show up among the profiles.
    EXPECT_FALSE(QFileInfo::exists(t.file(profiles("New.ini"))));
    EXPECT_FALSE(QFileInfo::exists(t.file(profiles("New_aliases.txt"))));
    EXPECT_EQ(t.read(profiles("New_links.txt")), kBom + "title;-;https://example.test/\n")
        << "rewritten by the copy: it existed before, so it is not removed";
}

TEST(ProfileFiles, DeleteRemovesOnlyThatProfilesFiles)
{
    TempTree t;
    // "Old" is also the beginning of "Older", so a deletion that matched by prefix alone would
    // take the second profile's files as well.
    for (const char* f : {"Old.ini", "Old_aliases.txt", "Old_ftpusers.txt", "Old_links.txt", "Old_domains.txt",
                          "Old_cron.txt", "Old_autostart.txt", "Older.ini", "Older_aliases.txt", "Default.ini"})
        t.write(profiles(f), "x\n");
    settings::deleteProfileFiles(t.path(), QStringLiteral("Old"));
    // The listing is sorted here so that the comparison does not depend on the order in which the
    // folder is read.
    QStringList left = QDir(core::profilesDir(t.path())).entryList(QDir::Files);
    left.sort();
    EXPECT_EQ(left, QStringList({"Default.ini", "Older.ini", "Older_aliases.txt"}));
}

TEST(ProfileFiles, ResetRebuildsDefaultAndLeavesTheRest)
{
    TempTree t;
    // The source has a mark and CRLF line ends; the rebuilt Default.ini keeps the mark but ends
    // its lines with LF.
    t.write(QStringLiteral("modules/system/confsetup.txt"), kBom + "[main]\r\nstart=30\r\n");
    t.write(profiles("Default.ini"), "[main]\nstart=7\n");
    for (const char* f : {"Default_aliases.txt", "Default_cron.txt", "Default_domains.txt", "Default_autostart.txt"})
        t.write(profiles(f), "x;y\n");
    t.write(profiles("Default_links.txt"), kBom + "Docs;-;https://docs.test/\n");
    // An old user in a file others can read: the reset has to replace both the content and the
    // mode.
    t.write(profiles("Default_ftpusers.txt"), ":;old;secret;rw;/srv\n");
    ::chmod(QFile::encodeName(t.file(profiles("Default_ftpusers.txt"))).constData(), 0644);
    t.write(profiles("Work.ini"), "[main]\nstart=9\n");
    t.write(profiles("Work_aliases.txt"), "w;v\n");

    // One derived word of eight characters serves as both the user name and the password in the
    // rebuilt FTP list.
    const QString word = core::defaultFtpCredential(QStringLiteral("0123456789abcdef0123456789abcdef"));
    ASSERT_EQ(word.size(), 8);
    ASSERT_TRUE(settings::resetDefaultProfile(t.path(), word));
    EXPECT_EQ(t.read(profiles("Default.ini")), kBom + "[main]\nstart=30\n");
    EXPECT_EQ(t.read(profiles("Default_ftpusers.txt")),
              kBom + ":;" + word.toLatin1() + ";" + word.toLatin1() + ";rw;%sitedir%/\n");
    EXPECT_EQ(modeOf(t.file(profiles("Default_ftpusers.txt"))), 0600);
    EXPECT_EQ(modeOf(t.file(profiles("Default.ini"))), 0600) << "it holds the mail passwords";
    for (const char* f : {"Default_aliases.txt", "Default_cron.txt", "Default_domains.txt", "Default_autostart.txt"})
        EXPECT_FALSE(QFileInfo::exists(t.file(profiles(f)))) << f;
    EXPECT_EQ(t.read(profiles("Default_links.txt")), kBom + "Docs;-;https://docs.test/\n");
    EXPECT_EQ(t.read(profiles("Work.ini")), "[main]\nstart=9\n");
    EXPECT_EQ(t.read(profiles("Work_aliases.txt")), "w;v\n");

    // Without the installation's default profile nothing changes.
    QFile::remove(t.file(QStringLiteral("modules/system/confsetup.txt")));
    // The list removed by the first reset is put back, so its survival shows that the missing
    // source is noticed before anything is deleted.
    t.write(profiles("Default_aliases.txt"), "x;y\n");
    QString error;
    EXPECT_FALSE(settings::resetDefaultProfile(t.path(), word, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(t.read(profiles("Default.ini")), kBom + "[main]\nstart=30\n");
    EXPECT_EQ(t.read(profiles("Default_aliases.txt")), "x;y\n");
}

TEST(ProfileFiles, PanelDefaultsKeepLanguageKeyAndSpeed)
{
    TempTree t;
    // The keys the reset covers start with values other than their defaults, so a skipped one
    // would show. Values are replaced in place: the order of the lines stays, and lang, version,
    // key, speed and ttl keep what they had.
    const QString init = t.write(QStringLiteral("userdata/init.ini"),
                                 "[main]\nprofile=\"Work\"\nlang=English\nversion=72\nkey=K\nport=8080\n"
                                 "login=\"me\"\npass=\"secret\"\nweb=1\nautostart=1\nadmin=1\nclearlogs=0\n"
                                 "checkupdate=0\nskin=\"Dark\"\nwait=5\nspeed=1\nttl=30\n");
    ::chmod(QFile::encodeName(init).constData(), 0644);
    // The word goes into both login and pass, without the quotes the old values had.
    ASSERT_TRUE(settings::writePanelDefaults(t.path(), QStringLiteral("w0rd")));
    EXPECT_EQ(t.read(QStringLiteral("userdata/init.ini")),
              "[main]\nprofile=\"Default\"\nlang=English\nversion=72\nkey=K\nport=1515\n"
              "login=w0rd\npass=w0rd\nweb=0\nautostart=0\nadmin=0\nclearlogs=1\n"
              "checkupdate=1\nskin=\"Windows\"\nwait=20\nspeed=1\nttl=30\n");
    // The file holds the panel's password, so the rewrite also narrows its earlier 0644.
    EXPECT_EQ(modeOf(init), 0600);

    // A new installation's file gets the keys in the reset's order, private from the start.
    TempTree fresh;
    // Only the folder exists here. The missing file is created with just the keys the reset sets;
    // language, version, key, speed and ttl are not invented.
    fresh.mkdir(QStringLiteral("userdata"));
    ASSERT_TRUE(settings::writePanelDefaults(fresh.path(), QStringLiteral("w0rd")));
    EXPECT_EQ(fresh.read(QStringLiteral("userdata/init.ini")),
              "[main]\nprofile=\"Default\"\nport=1515\nlogin=w0rd\npass=w0rd\nweb=0\nautostart=0\nadmin=0\n"
              "clearlogs=1\ncheckupdate=1\nskin=\"Windows\"\nwait=20\n");
    EXPECT_EQ(modeOf(fresh.file(QStringLiteral("userdata/init.ini"))), 0600);
}

TEST(ProfileFiles, CurrentProfileIsStoredQuoted)
{
    TempTree t;
    t.write(QStringLiteral("userdata/init.ini"), "[main]\nprofile=\"Default\"\nlang=English\n");
    // The quotes protect the blanks at both ends of the name: reading the value back removes the
    // quotes and returns the name with its blanks. The lang line after it must stay unchanged.
    ASSERT_TRUE(settings::writeCurrentProfile(t.path(), QStringLiteral(" Мой (x) ")));
    EXPECT_EQ(t.read(QStringLiteral("userdata/init.ini")), "[main]\nprofile=\" Мой (x) \"\nlang=English\n");
    EXPECT_EQ(core::IniFile::readValue(core::initIniPath(t.path()), QStringLiteral("main"), QStringLiteral("profile")),
              QStringLiteral(" Мой (x) "));
}

TEST(ProfileFiles, WebRootIsCreatedAsSaved)
{
    TempTree t;
    // A relative web root is taken from the given root folder, not from the process's working
    // directory.
    settings::ensureWebRoot(t.path(), QStringLiteral("domains"));
    EXPECT_TRUE(QFileInfo(t.file(QStringLiteral("domains"))).isDir());
    // A relative web root: only its last folder is made.
    settings::ensureWebRoot(t.path(), QStringLiteral("missing/www"));
    // Making www would first need its parent "missing", which a relative path does not get, so
    // nothing at all is created. The call reports no failure to the test; only the folder's
    // absence shows it.
    EXPECT_FALSE(QFileInfo::exists(t.file(QStringLiteral("missing"))));
    // An absolute one with its parents.
    const QString absolute = t.file(QStringLiteral("srv/a/b"));
    settings::ensureWebRoot(t.path(), absolute);
    EXPECT_TRUE(QFileInfo(absolute).isDir());
}
