// The text a filtered view searches for before it runs an expression: every line the expression
// matches must hold it, or the view would lose lines. Checked against the regular-expression library
// itself on lines made from the patterns' own characters, where near misses are common.
#include "RequiredText.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{

std::string required(const std::string& pattern)
{
    std::string out(pattern.size() + 1, '\0');
    std::string scratch(pattern.size() + 1, '\0');
    out.resize(logpeek::requiredText(pattern.c_str(), out.data(), scratch.data()));
    return out;
}

TEST(LogpeekRequiredText, WhatEachPatternPromises)
{
    const struct {
        const char* pattern;
        const char* text;
    } cases[] = {
        {" 50[0-9] ", " 50"},
        {"GET /api/[a-z]+ HTTP", "GET /api/"},
        {"error: .* failed", "error: "},
        {"ab+c", "ab"},
        {"abc?d", "ab"},
        {"abc*", "ab"},
        {"x{2}yz", "yz"},
        {"ab{2,}c", "a"},
        {"a{,3}bc", "bc"},
        {"v1\\.2\\.3", "v1.2.3"},
        {"\\x41bcdef", "bcdef"},  // the code's digits belong to it
        {"\\d+ items", " items"}, // the class is no text
        {"(foo)bar", "bar"},
        {"(?:long prefix)x", "x"},
        {"pre(a|b)post", "post"},
        {"[abc]def[^g]", "def"},
        {"[]x]yz", "yz"},
        {"[[:digit:]]ab", "ab"},
        {"^start", "start"},
        {"end$", "end"},
        {"\\bword\\b", "word"},
        {"\\p{L}abc", "abc"},
        {"\\k<n>xy", "xy"},
        {"a{b", "a"}, // a brace that counts nothing
        // Nothing promised: alternatives, inline options, quoting, verbs, unbalanced groups.
        {"foo|bar", ""},
        {"(?i)abc", ""},
        {"ab(?=c)", ""},
        {"\\Qa.b\\E", ""},
        {"(*CR)abc", ""},
        {"abc)", ""},
        {"(abc", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(required(c.pattern), c.text) << c.pattern;
}

// Every line the library matches holds the promised text.
TEST(LogpeekRequiredText, EveryMatchingLineHoldsIt)
{
    const char* patterns[] = {
        " 50[0-9] ", "ab+c",   "abc?d",    "x{2}yz", "ab{1,2}ba", "a.*b\\.c", "(ab)+c",     "a(b|c)d",
        "[ab]+cab",  "ab\\sc", "a\\Sb",    "^ab$",   "ab$",       "\\bab\\b", "a[^b]*bb",   "aa?ab",
        "a+?b",      "ab*+c",  "(?:ab)*c", "ba\\+",  "a\\d?b",    "a{b",      "c(a(b)c)ab", "\\(ab",
    };
    std::uint32_t seed = 11;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 16; };
    for (const char* pattern : patterns) {
        const std::string text = required(pattern);
        int error = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code* code =
            pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                          PCRE2_DUPNAMES | PCRE2_DOTALL | PCRE2_DOLLAR_ENDONLY, &error, &offset, nullptr);
        ASSERT_NE(code, nullptr) << pattern;
        pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
        // The pattern's own characters, a blank, a line feed and one stranger.
        std::string alphabet = " \nq";
        for (const char* c = pattern; *c; ++c)
            if (alphabet.find(*c) == std::string::npos)
                alphabet += *c;
        int matched = 0;
        for (int round = 0; round < 20000; ++round) {
            // Half the lines are random, half a copy of the pattern's text with slips, which often
            // spells what it matches.
            std::string line;
            const std::size_t size = std::strlen(pattern);
            for (std::size_t at = next() % 3, length = next() % 12; line.size() < length; ++at) {
                const unsigned slip = next() % 8;
                if (round % 2 || slip == 0)
                    line += alphabet[next() % alphabet.size()];
                else if (slip == 1)
                    line += line.empty() ? 'q' : line.back();
                else if (!std::strchr("()[]{}|?*+^$\\", pattern[at % size]))
                    line += pattern[at % size];
            }
            if (pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(), 0, 0, data, nullptr) < 0)
                continue;
            ++matched;
            ASSERT_NE(line.find(text), std::string::npos) << pattern << " on \"" << line << '"';
        }
        EXPECT_GT(matched, 0) << pattern << ": no line matched, the check saw nothing";
        pcre2_match_data_free(data);
        pcre2_code_free(code);
    }
}

} // namespace
