// The start-up's decisions on their own: the title rule, the program folder and identities, the CD
// copy's folder name, the switches a second copy forwards, settings parsing and the web page's
// default credential.

#include "app/FileTree.h"
#include "app/StartupRules.h"
#include "core/Text.h"
#include "core/WebCredential.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace
{

TEST(StartupRules, ApplicationTitleDropsExtensionArchitectureAndBlanks)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Tavrix", "Tavrix"},          {"/opt/web/Tavrix", "Tavrix"}, {"Tavrix x64.exe", "Tavrix"},
        {"TAVRIX X86.exe", "TAVRIX"},  {"/srv/Tavrix x64", "Tavrix"}, {"My Tavrix x86 x64", "My Tavrix"},
        {"tavrix-x64.bin", "tavrix-"}, {"Tavrix.x86", "Tavrix"},
    };
    for (const auto& [file, title] : cases)
        EXPECT_EQ(startup::applicationTitle(QString::fromUtf8(file)), QString::fromUtf8(title)) << file;
}

TEST(StartupRules, RootDirIsTheRealFolderWithoutTrailingSlash)
{
    testsupport::TempTree t;
    t.mkdir(QStringLiteral("Web Tools/Tavrix"));
    ASSERT_TRUE(QFile::link(t.file(QStringLiteral("Web Tools/Tavrix")), t.file(QStringLiteral("link"))));
    EXPECT_EQ(startup::rootDirOf(t.file(QStringLiteral("Web Tools/Tavrix/Tavrix"))),
              t.file(QStringLiteral("Web Tools/Tavrix")));
    // Reached through a link, the folder is still the real one, letter case kept.
    EXPECT_EQ(startup::rootDirOf(t.file(QStringLiteral("link/Tavrix"))), t.file(QStringLiteral("Web Tools/Tavrix")));
    EXPECT_EQ(startup::rootDirOf(QStringLiteral("/Tavrix")), QString());
}

TEST(StartupRules, IdentitiesIgnoreLetterCase)
{
    const QString caption = startup::instanceCaptionOf(QStringLiteral("/srv/Tavrix"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}_$")).match(caption).hasMatch());
    EXPECT_EQ(caption, startup::instanceCaptionOf(QStringLiteral("/SRV/tavrix")));
    EXPECT_NE(caption, startup::instanceCaptionOf(QStringLiteral("/srv/Tavrix2")));
    EXPECT_EQ(startup::exeHashOf(QStringLiteral("/srv/Tavrix/Tavrix")),
              core::Md5Hex(QStringLiteral("/srv/tavrix/tavrix")));
}

TEST(StartupRules, TempCopyFolderCarriesDateAndTimeToTheMillisecond)
{
    const QDateTime at(QDate(2024, 5, 1), QTime(9, 30, 12, 45));
    EXPECT_EQ(startup::tempCopyDirName(QStringLiteral("/tmp/"), at), QStringLiteral("/tmp/2024-05-01_09-30-12-045"));
    EXPECT_EQ(startup::tempCopyDirName(QStringLiteral("/home/u/tmp"), at),
              QStringLiteral("/home/u/tmp/2024-05-01_09-30-12-045"));
}

TEST(StartupRules, OnlyExactSwitchesAreForwarded)
{
    for (const char* s : {"/restart", "/stop", "/exit", "/start", "/hide", "/show"})
        EXPECT_TRUE(startup::isForwardedSwitch(QString::fromLatin1(s))) << s;
    for (const char* s : {"/START", "/debug", "/wait", "/setup", "", "start"})
        EXPECT_FALSE(startup::isForwardedSwitch(QString::fromLatin1(s))) << s;
}

TEST(StartupRules, LanguageOfTheLocaleTakesTheFirstVariableSet)
{
    const struct {
        const char *lcAll, *lcMessages, *lang, *language;
    } cases[] = {
        {"", "", "ru_RU.UTF-8", "Russian"},
        {"", "", "uk_UA.UTF-8", "Ukrainian"},
        {"", "", "uk", "Ukrainian"},
        {"", "", "ru@latin", "Russian"},
        {"", "", "de_DE.UTF-8", "English"},
        {"", "", "C.UTF-8", "English"},
        {"", "", "", "English"},
        {"", "", "rus", "English"}, // a code, not the start of a longer word
        {"", "", "ukr_UA", "English"},
        {"C", "ru_RU.UTF-8", "uk_UA.UTF-8", "English"},
        {"", "ru_RU.UTF-8", "uk_UA.UTF-8", "Russian"},
        {"uk_UA.UTF-8", "ru_RU.UTF-8", "en_US.UTF-8", "Ukrainian"},
        {"  ", "", "RU_ru", "Russian"}, // blank counts as not set; the code in any case
    };
    for (const auto& c : cases)
        EXPECT_EQ(startup::languageOfLocale(QString::fromLatin1(c.lcAll), QString::fromLatin1(c.lcMessages),
                                            QString::fromLatin1(c.lang)),
                  QString::fromLatin1(c.language))
            << c.lcAll << "|" << c.lcMessages << "|" << c.lang;
}

TEST(StartupRules, InstallationKeysAreFreshUpperHex)
{
    const QString a = startup::newInstallKey();
    const QString b = startup::newInstallKey();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(a).hasMatch()) << a.toStdString();
    EXPECT_NE(a, b);
}

TEST(StartupRules, DefaultWebCredentialIsDerivedFromTheInstallationKey)
{
    const QString key = QStringLiteral("1D7BE310E6EC6CFE4366A61D6E3686B4");
    const QString word = core::defaultWebCredential(key);
    EXPECT_EQ(word, core::Md5Hex(key + QStringLiteral("web")).left(8).toLower());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}$")).match(word).hasMatch());
    EXPECT_NE(word, core::defaultWebCredential(QStringLiteral("2D7BE310E6EC6CFE4366A61D6E3686B4")));
}

TEST(StartupRules, CountFilesCountsFoldersAndFilesOfTheTree)
{
    testsupport::TempTree t;
    EXPECT_EQ(CountFiles(t.file(QStringLiteral("missing"))), 0);
    t.write(QStringLiteral("a/one.txt"), "1");
    t.write(QStringLiteral("a/b/two.txt"), "2");
    t.write(QStringLiteral(".hidden"), "3");
    ASSERT_TRUE(QFile::link(QStringLiteral("/"), t.file(QStringLiteral("a/root-link")))); // counted, never entered
    // root, a, a/b + one.txt, two.txt, .hidden, root-link
    EXPECT_EQ(CountFiles(t.path()), 7);
}

} // namespace
