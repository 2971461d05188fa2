// One way to read a setting: flags are numbers (non-zero on), numbers are whole decimals, and a missing
// or malformed value is an error that names the key.

#include "core/Setting.h"

#include <gtest/gtest.h>

namespace
{

// Keys and texts both go through fromLatin1, so rows should stay plain ASCII; a UTF-8 literal
// would become one character per byte.
core::TAssocArray mapOf(std::initializer_list<std::pair<const char*, const char*>> rows)
{
    core::TAssocArray m;
    for (const auto& [k, v] : rows)
        m.SetVar(QString::fromLatin1(k), QString::fromLatin1(v));
    return m;
}

// Runs one read and hands back the text of its ESettingError. A read that does not throw gives an
// empty string, so a case that expects a message fails on the comparison. Any other exception type
// passes through and fails the test.
std::string errorOf(const std::function<void()>& read)
{
    try {
        read();
    } catch (const core::ESettingError& e) {
        return e.what();
    }
    return {};
}

} // namespace

TEST(Setting, FlagsAreNumbersNonZeroMeaningOn)
{
    // Blanks, tabs and carriage returns around the text do not count, and the words "TRUE" and
    // "false" are taken as well as numbers. Empty or blank text means off here, while
    // settingNumber without a default refuses it.
    const std::pair<const char*, bool> cases[] = {{"1", true},   {"0", false},     {"2", true},    {"-1", true},
                                                  {" 1 ", true}, {"\t0\r", false}, {"TRUE", true}, {"false", false},
                                                  {"", false},   {"  ", false}};
    for (const auto& [text, on] : cases)
        EXPECT_EQ(core::settingFlag(mapOf({{"debugmode", text}}), QStringLiteral("debugmode")), on) << text;
}

TEST(Setting, NumbersAreWholeDecimals)
{
    const auto m = mapOf({{"start", " 20 "}, {"neg", "-3"}});
    EXPECT_EQ(core::settingNumber(m, QStringLiteral("start")), 20);
    EXPECT_EQ(core::settingNumber(m, QStringLiteral("neg")), -3);
}

TEST(Setting, ErrorsNameTheKeyAndTheValue)
{
    const auto m = mapOf({{"ftp", "yes"}, {"start", "1.5"}, {"phpport", ""}});
    // The lambdas hold m by reference and run only in the loop below, so m must outlive this
    // table. The settingLine case has a line feed inside the value, which would otherwise spread
    // one setting over two lines.
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[&] { core::settingFlag(m, QStringLiteral("ftp")); }, "setting \"ftp\" is not a boolean: \"yes\""},
        {[&] { core::settingNumber(m, QStringLiteral("start")); }, "setting \"start\" is not an integer: \"1.5\""},
        {[&] { core::settingNumber(m, QStringLiteral("phpport")); }, "setting \"phpport\" is not an integer: \"\""},
        {[&] { core::settingText(m, QStringLiteral("ip")); }, "setting \"ip\" is missing"},
        {[&] { core::settingLine(mapOf({{"httpcharset", "utf-8\nInclude /tmp/x"}}), QStringLiteral("httpcharset")); },
         "setting \"httpcharset\" holds a line break"},
        {[&] { core::settingFlag(m, QStringLiteral("balloon")); }, "setting \"balloon\" is missing"},
    };
    for (const auto& [read, message] : cases)
        EXPECT_EQ(errorOf(read), message);
}

TEST(Setting, OptionalKeysFallBackWhenAbsentOrEmptyButNotWhenMalformed)
{
    // The third argument is the default. "wait" is present but empty and gives 7, "2x" throws
    // although a default is given, and a stored "0" wins over a default of true. numberValue and
    // flagValue take the text itself, with the key as a separate argument.
    const auto m = mapOf({{"wait", ""}, {"autowait", "2x"}, {"admin", "0"}});
    EXPECT_EQ(core::settingNumber(m, QStringLiteral("wait"), 7), 7);
    EXPECT_EQ(core::settingNumber(m, QStringLiteral("absent"), 9), 9);
    EXPECT_THROW(core::settingNumber(m, QStringLiteral("autowait"), 0), core::ESettingError);
    EXPECT_FALSE(core::settingFlag(m, QStringLiteral("admin"), true));
    EXPECT_TRUE(core::settingFlag(m, QStringLiteral("absent"), true));
    EXPECT_EQ(core::numberValue(QString(), QStringLiteral("version"), 0), 0);
    EXPECT_THROW(core::flagValue(QStringLiteral("yes"), QStringLiteral("admin"), false), core::ESettingError);
}
