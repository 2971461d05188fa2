// The module's substring search against std::string_view::find, and its search for the first line
// that a search over many lines must leave to a match of the line alone against a walk over the
// lines, over places that fall on, around and across their sixteen-byte steps.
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

// Lines of random lengths around the limit and the sixteen-byte steps, with a carriage return or a
// zero byte here and there, compared with a walk over the lines one by one.
TEST(LogpeekTextSearch, FirstUnusualLineIsTheFirstOneAWalkFinds)
{
    std::uint32_t seed = 5;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 16; };
    const std::size_t longest = 40;
    for (int round = 0; round < 20000; ++round) {
        std::string data;
        const int lines = 1 + static_cast<int>(next() % 12);
        for (int i = 0; i < lines; ++i) {
            // Mostly short lines, some of exactly the longest length, just over it or far over it.
            const std::size_t lengths[] = {next() % 16, next() % 30, longest - 1, longest, longest + 1, 70};
            std::string line(lengths[next() % 6], 'x');
            const unsigned odd = next() % 40;
            if (!line.empty() && odd == 0)
                line.back() = '\r';
            else if (!line.empty() && odd == 1)
                line[next() % line.size()] = '\r'; // alone in the line: no line ending
            else if (!line.empty() && odd == 2)
                line[next() % line.size()] = '\0';
            data += line + "\n";
        }
        for (bool oddEnds : {false, true}) {
            std::size_t want = data.size();
            for (std::size_t start = 0; start < data.size();) {
                const std::size_t lf = data.find('\n', start);
                const std::string_view line(data.data() + start, lf - start);
                if (line.size() + 1 > longest ||
                    (oddEnds && ((!line.empty() && line.back() == '\r') || line.find('\0') != line.npos))) {
                    want = start;
                    break;
                }
                start = lf + 1;
            }
            ASSERT_EQ(logpeek::firstUnusualLine(data.data(), data.size(), longest, oddEnds), want)
                << "round " << round << (oddEnds ? " with" : " without") << " odd ends";
        }
    }
}

} // namespace
