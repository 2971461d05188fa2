// Filtered views of mod_logpeek, served by a real httpd, against grep -E on the same files: the lines a
// pattern shows are those grep shows, with "$" at the end of a line's text, for patterns with and
// without plain text in them, also those that could run from one line into the next. A line ended
// by a carriage return and a line feed is matched without both, as grep matches a line of a file
// whose line endings were converted; so the grep side reads such a file without its carriage returns.
// And the query's values are decoded as a form encodes them, or the request is refused.
#include "ApacheRunner.h"
#include "HttpClient.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace logpeek_e2e;

namespace
{

// Common-format access lines, with empty lines and lines ending in blanks among them.
std::vector<std::string> accessLines()
{
    std::vector<std::string> lines;
    std::uint32_t seed = 2026;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xffff; };
    const char* methods[] = {"GET", "POST", "PUT"};
    const char* paths[] = {"/", "/api/v1/items", "/api/v2/items", "/static/app.js", "/login"};
    const int digits[] = {10, 100, 1000, 10000, 100000, 1000000};
    for (int i = 0; i < 3000; ++i) {
        const int status = next() % 20 == 0 ? 404 : next() % 50 == 0 ? 500 : 200;
        std::string line = "10.0." + std::to_string(next() % 256) + "." + std::to_string(next() % 256) +
                           " - - [17/Dec/2026:10:" + std::to_string(10 + next() % 50) + ":" +
                           std::to_string(10 + next() % 50) + " +0000] \"" + methods[next() % 3] + " " +
                           paths[next() % 5] + " HTTP/1.1\" " + std::to_string(status) + " " +
                           std::to_string(next() % digits[next() % 6]);
        if (i % 83 == 0)
            line += " ";
        if (i % 89 == 0)
            line += "\t";
        lines.push_back(line);
        if (i % 97 == 0)
            lines.emplace_back();
        if (i % 101 == 0)
            lines.emplace_back("abc");
    }
    return lines;
}

struct Log {
    std::string name;
    std::vector<std::string> lines; // each with its line ending
};

std::vector<Log> logs()
{
    const std::vector<std::string> lines = accessLines();
    Log lf{"lf.log", {}};
    Log crlf{"crlf.log", {}};
    Log mixed{"mixed.log", {}};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        lf.lines.push_back(lines[i] + "\n");
        crlf.lines.push_back(lines[i] + "\r\n");
        mixed.lines.push_back(lines[i] + (i % 3 ? "\n" : "\r\n"));
    }
    mixed.lines.back().pop_back(); // the file ends without its line feed
    mixed.lines.back().pop_back();
    return {lf, crlf, mixed};
}

std::string joined(const std::vector<std::string>& lines, std::size_t from = 0, std::size_t to = SIZE_MAX)
{
    std::string text;
    for (std::size_t i = from; i < lines.size() && i < to; ++i)
        text += lines[i];
    return text;
}

// The numbers (from 1) of the lines that grep -E selects in `file`, or none with *ok false when grep
// fails.
std::vector<std::size_t> grepLineNumbers(const std::string& pattern, const std::string& file, bool* ok)
{
    int out[2];
    *ok = false;
    if (pipe(out) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        const char* argv[] = {"grep", "-n", "-a", "-E", "-e", pattern.c_str(), file.c_str(), nullptr};
        const char* envp[] = {"LC_ALL=C", nullptr};
        execve("/usr/bin/grep", const_cast<char**>(argv), const_cast<char**>(envp));
        execve("/bin/grep", const_cast<char**>(argv), const_cast<char**>(envp));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[65536];
    ssize_t got;
    while ((got = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // 0: lines found, 1: none.
    *ok = WIFEXITED(status) && WEXITSTATUS(status) <= 1;
    std::vector<std::size_t> numbers;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        numbers.push_back(std::stoul(line.substr(0, line.find(':'))));
    return numbers;
}

class LogpeekGrep : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        server_ = std::make_unique<ApacheRunner>();
        for (const Log& log : logs()) {
            server_->writeFile("htdocs/logs/" + log.name, joined(log.lines));
            // What grep reads: each line's text, the carriage return before a line feed left out.
            std::string text;
            for (std::string line : log.lines) {
                if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
                    line.erase(line.size() - 2, 1);
                text += line;
            }
            server_->writeFile("grep/" + log.name, text);
        }
        ASSERT_TRUE(server_->start()) << server_->lastError();
    }
    static void TearDownTestSuite() { server_.reset(); }

    void TearDown() override
    {
        if (HasFailure())
            std::cerr << "httpd error log:\n" << server_->errorLog();
    }

    static Response get(const std::string& target) { return request(server_->port(), "GET", target); }

    static std::unique_ptr<ApacheRunner> server_;
};

std::unique_ptr<ApacheRunner> LogpeekGrep::server_;

TEST_F(LogpeekGrep, PatternsShowTheLinesGrepShows)
{
    const char* patterns[] = {
        // Where lines end.
        "[0-9]{3} [0-9]{4,}$",
        "0$",
        "^$",
        "^abc$",
        "^[0-9.]+ - - \\[[^]]*\\] \"GET [^\"]*\" 404 [0-9]+$",
        "\\s$",
        "[^0-9]$",
        "^[^a]*$",
        "\\b[0-9]{4}$",
        "^.{0,12}$",
        // No plain text at all: the whole file is searched at once, and matches that run from one
        // line into the next must not count.
        "[0-9]{5}",
        "[^a]",
        "\\s",
        "[0-9]\\s[0-9]+\\.[0-9]",
        "[0-9]\\s+abc",
        "c\\s+1",
        "(GET|POST) /api/v1",
        "x*",
        ".",
        // Plain text, with a slash a browser encodes.
        "api/v1",
        " 404 ",
    };
    for (const Log& log : logs()) {
        const std::string total = std::to_string(log.lines.size());
        for (const char* pattern : patterns) {
            bool ok = false;
            const std::vector<std::size_t> numbers = grepLineNumbers(pattern, server_->path("grep/" + log.name), &ok);
            ASSERT_TRUE(ok) << "grep -E '" << pattern << "' failed";
            // The last 500 lines start after the 501st line feed from the end: with an unterminated
            // last line, they end before it.
            std::size_t terminated = 0;
            for (const std::string& line : log.lines)
                terminated += line.back() == '\n';
            const std::size_t tailFrom = terminated - 500; // counted from 0
            std::string all;
            std::string tail;
            std::string head;
            for (std::size_t n : numbers) {
                all += log.lines[n - 1];
                if (n - 1 >= tailFrom && n - 1 < tailFrom + 500)
                    tail += log.lines[n - 1];
                if (n <= 700)
                    head += log.lines[n - 1];
            }
            const std::string target = "/logs/" + log.name + "?pattern=" + percentEncoded(pattern);
            const Response whole = get(target + "&view=0");
            EXPECT_EQ(whole.status, 200) << log.name << " " << pattern;
            EXPECT_EQ(whole.body, all) << log.name << " " << pattern << ": " << numbers.size() << " lines by grep";
            EXPECT_EQ(get(target + "&tail=500").body, tail) << log.name << " tail " << pattern;
            EXPECT_EQ(get(target + "&head=700").body, head) << log.name << " head " << pattern;
        }
    }
}

TEST_F(LogpeekGrep, QueryValuesAreDecodedAsAFormWritesThem)
{
    const std::vector<std::string> lines = logs()[0].lines;
    const auto holding = [&lines](const std::string& text) {
        std::string out;
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos)
                out += line;
        return out;
    };
    const struct {
        const char* query;
        std::string body;
    } cases[] = {
        {"view=0&pattern=api%2Fv1", holding("api/v1")},
        {"view=0&pattern=api/v1", holding("api/v1")},
        {"view=0&pattern=GET+%2Fapi%2Fv2", holding("GET /api/v2")},
        {"view=0&pattern=%22+404+", holding("\" 404 ")},
        {"view=0&pattern=v1%2B%2F", holding("v1/")}, // "%2B" is a plus sign
        {"view=0&pattern=v1+%2F", ""},               // "+" a blank: "v1 /"
        {"view=0&pattern=PUT%20%2Flogin", holding("PUT /login")},
        {"t%61il=2", joined(lines, lines.size() - 2)},
        {"tail=+2", joined(lines, lines.size() - 2)}, // a blank before the number
        {"head=%32", joined(lines, 0, 2)},
        {"head=2&x=%zz&y=%00", joined(lines, 0, 2)}, // other keys are not read
    };
    for (const auto& c : cases) {
        const Response r = get(std::string("/logs/lf.log?") + c.query);
        EXPECT_EQ(r.status, 200) << c.query;
        EXPECT_EQ(r.body, c.body) << c.query;
    }
}

TEST_F(LogpeekGrep, AValueThatCannotBeDecodedIsRefused)
{
    const struct {
        const char* query;
        const char* line;
    } cases[] = {
        {"view=0&pattern=%zz",
         "Cannot decode the query parameter \"pattern\": \"%zz\" is not a percent-encoded byte\n"},
        {"view=0&pattern=api%00", "Cannot decode the query parameter \"pattern\": \"%00\" stands for a zero byte\n"},
        {"view=0&pattern=abc%", "Cannot decode the query parameter \"pattern\": \"%\" is not a percent-encoded byte\n"},
        {"view=0&pattern=abc%4",
         "Cannot decode the query parameter \"pattern\": \"%4\" is not a percent-encoded byte\n"},
        {"p%61ttern=%G1&view=0",
         "Cannot decode the query parameter \"pattern\": \"%G1\" is not a percent-encoded byte\n"},
        {"tail=%zz", "Cannot decode the query parameter \"tail\": \"%zz\" is not a percent-encoded byte\n"},
        {"head=1%00", "Cannot decode the query parameter \"head\": \"%00\" stands for a zero byte\n"},
        {"VIEW=%0", "Cannot decode the query parameter \"VIEW\": \"%0\" is not a percent-encoded byte\n"},
        {"refresh=5&tail=1&refresh=%zz",
         "Cannot decode the query parameter \"refresh\": \"%zz\" is not a percent-encoded byte\n"},
        {"stream=%00", "Cannot decode the query parameter \"stream\": \"%00\" stands for a zero byte\n"},
        {"pat%zern=x", "Cannot decode the query parameter \"pat%zern\": \"%ze\" is not a percent-encoded byte\n"},
    };
    for (const auto& c : cases) {
        const Response r = get(std::string("/logs/lf.log?") + c.query);
        EXPECT_EQ(r.status, 400) << c.query;
        EXPECT_EQ(r.header("Content-Type"), "text/plain") << c.query;
        EXPECT_EQ(r.body, c.line) << c.query;
        EXPECT_FALSE(r.hasHeader("Refresh")) << c.query;
        const Response head = request(server_->port(), "HEAD", std::string("/logs/lf.log?") + c.query);
        EXPECT_EQ(head.status, 400) << c.query;
        EXPECT_EQ(head.body, "") << c.query;
    }
}

} // namespace
