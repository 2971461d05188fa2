// The module's substring search against std::string_view::find, over places that fall on, around
// and across its sixteen-byte steps.
#include "TextSearch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace
{

TEST(LogpeekTextSearch, FindsWhatFindFinds)
{
    std::uint32_t seed = 7;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 16; };
    for (int round = 0; round < 3000; ++round) {
        // A small alphabet makes near misses (right first and last byte, wrong middle) common.
        std::string data(next() % 80, 'a');
        for (char& c : data)
            c = static_cast<char>("abc\n\0"[next() % 5]);
        std::string text(1 + next() % 6, 'a');
        for (char& c : text)
            c = static_cast<char>("abc\n\0"[next() % 5]);
        if (!data.empty() && next() % 2 && text.size() <= data.size())
            data.replace(next() % (data.size() - text.size() + 1), text.size(), text);
        const std::size_t want = std::string_view(data).find(text);
        const char* got = logpeek::findText(data.data(), data.size(), text.data(), text.size());
        ASSERT_EQ(got ? static_cast<std::size_t>(got - data.data()) : std::string_view::npos, want)
            << "round " << round;
    }
}

TEST(LogpeekTextSearch, EmptyTextAndShortData)
{
    const std::string data = "abc";
    EXPECT_EQ(logpeek::findText(data.data(), 3, "", 0), data.data());
    EXPECT_EQ(logpeek::findText(data.data(), 3, "abcd", 4), nullptr);
    EXPECT_EQ(logpeek::findText(data.data(), 3, "bc", 2), data.data() + 1);
}

} // namespace
