#pragma once

// What the module's end-to-end suites share: a suite's own httpd, started once before its tests, whose
// error log is shown under a failing test; and the programs a view is compared with (tail, grep -P),
// run on the same files.

#include "ApacheRunner.h"
#include "HttpClient.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace logpeek_e2e
{

class ServerSuite : public ::testing::Test
{
protected:
    // Starts the suite's server after `write` has put its files in place.
    static void startServer(const std::function<void(ApacheRunner&)>& write, const std::string& extraConfig = {});
    static void TearDownTestSuite() { server_.reset(); }
    void TearDown() override;

    static Response get(const std::string& target) { return request(server_->port(), "GET", target); }

    static std::unique_ptr<ApacheRunner> server_;
};

struct ProgramResult {
    int status = -1; // the exit code, -1 when the program did not end normally
    std::string out;
    std::string err;
};

// Runs `argv` (argv[0] a full path) in the C locale and collects what it writes.
ProgramResult runProgram(const std::vector<std::string>& argv);

// What `tail -n lines` writes for `file`.
std::string tailOf(const std::string& file, long long lines);

// The lines of `text` as tail and grep count them: an unterminated last line is one.
std::size_t lineCount(const std::string& text);

struct GrepResult {
    int status = -1;                  // 0 lines found, 1 none, 2 trouble (a pattern it refuses)
    std::vector<std::size_t> numbers; // of the lines selected, from 1
    std::string err;
};

// The lines that `grep -P` selects in `file`, in the C locale, the file read as text.
GrepResult grepP(const std::string& pattern, const std::string& file);

} // namespace logpeek_e2e
