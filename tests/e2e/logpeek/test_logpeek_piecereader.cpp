// The module's piece reader over real files, in a search for plain text: skipping the lines without
// the text gives the same matching pieces as cutting every line into pieces, and the buffered bytes
// are searched about once each, also where there is no line feed and so nothing to skip. The search
// is counted through this file's own findText, which takes the place of the module's.
#include "PieceReader.h"
#include "TextSearch.h"

#include <apr_file_io.h>
#include <apr_general.h>
#include <apr_pools.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace
{

std::size_t searchedBytes = 0;

} // namespace

namespace logpeek
{

const char* findText(const char* data, std::size_t size, const char* text, std::size_t length)
{
    const auto* hit = static_cast<const char*>(memmem(data, size, text, length));
    searchedBytes += hit ? static_cast<std::size_t>(hit - data) + length : size; // a search stops at the text
    return hit;
}

} // namespace logpeek

namespace
{

class LogpeekPieceReader : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { apr_initialize(); }
    static void TearDownTestSuite() { apr_terminate(); }

    void SetUp() override
    {
        char pattern[] = "/tmp/logpeek-reader-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_EQ(apr_pool_create(&pool_, nullptr), APR_SUCCESS);
        buffer_.resize(logpeek::kBlockSize);
    }

    void TearDown() override
    {
        apr_pool_destroy(pool_);
        std::filesystem::remove_all(dir_);
    }

    // The pieces holding `text`, read the way a whole-file view reads them, with or without skipping.
    std::vector<std::string> matchingPieces(const std::string& content, const std::string& text, bool skip)
    {
        const std::string path = dir_ + "/log";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        apr_file_t* file = nullptr;
        EXPECT_EQ(apr_file_open(&file, path.c_str(), APR_FOPEN_READ | APR_FOPEN_BINARY, APR_OS_DEFAULT, pool_),
                  APR_SUCCESS);
        logpeek::PieceReader reader(file, buffer_.data());
        std::vector<std::string> found;
        const char* piece;
        std::size_t length;
        for (;;) {
            if (skip)
                reader.skipLinesWithout(text.data(), text.size());
            if (reader.next(&piece, &length) != APR_SUCCESS)
                break;
            if (std::string_view(piece, length).find(text) != std::string_view::npos)
                found.emplace_back(piece, length);
        }
        apr_file_close(file);
        return found;
    }

    std::string dir_;
    apr_pool_t* pool_ = nullptr;
    std::vector<char> buffer_;
};

TEST_F(LogpeekPieceReader, SkippingKeepsEveryMatchingPiece)
{
    std::uint32_t seed = 99;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
    for (int round = 0; round < 72; ++round) {
        // Line feeds from none to many, texts that straddle pieces and blocks, files of several blocks.
        const std::uint32_t lineFeedEvery = round % 3 == 0 ? 0 : 1 + next() % (round % 3 == 1 ? 40 : 2000);
        std::string content(next() % (3 * logpeek::kBlockSize), 'a');
        for (char& c : content)
            c = lineFeedEvery && next() % lineFeedEvery == 0 ? '\n' : "ab"[next() % 16 == 0];
        // Frequent, now and then, rare (so that whole pieces lie between two places).
        const std::string text = round % 4 == 0 ? "ab" : round % 4 == 1 ? "abaab" : "bbb";
        ASSERT_EQ(matchingPieces(content, text, true), matchingPieces(content, text, false)) << "round " << round;
    }
}

TEST_F(LogpeekPieceReader, SearchesEachByteAboutOnce)
{
    // 8 MiB without a line feed; the text never, rarely or often.
    const std::size_t size = 8u << 20;
    for (std::size_t textEvery : {std::size_t{0}, std::size_t{300000}, std::size_t{1000}}) {
        std::string content(size, 'x');
        for (std::size_t at = textEvery; textEvery && at + 6 < size; at += textEvery)
            content.replace(at, 6, "needle");
        searchedBytes = 0;
        const std::size_t found = matchingPieces(content, "needle", true).size();
        EXPECT_EQ(found > 0, textEvery > 0);
        EXPECT_LT(searchedBytes, size + size / 8) << "text every " << textEvery << " bytes: searched "
                                                  << static_cast<double>(searchedBytes) / size << " times the file";
    }
}

} // namespace
