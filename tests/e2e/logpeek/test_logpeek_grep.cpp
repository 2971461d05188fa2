// Filtered views of mod_logpeek, served by a real httpd, against the programs a user would run on the
// same file: a pattern is a Perl-compatible (PCRE2) expression and shows the lines grep -P shows, for
// a table of patterns and for random ones from a small grammar, valid and not; a pattern grep -P
// refuses is refused with 400. The last N lines are those tail -n N writes. A line ended by a carriage
// return and a line feed is matched without both, as grep matches a line of a file whose line endings
// were converted; so the grep side reads such a file without its carriage returns. And the query's
// values are decoded as a form encodes them, or the request is refused.
#include "ServerSuite.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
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

// Random lines of a small alphabet, so that random patterns find something: letters in both cases,
// digits, blanks, punctuation, bytes above 127; one in fifty empty, the last unterminated.
std::vector<std::string> randomLines()
{
    std::mt19937 rng(7);
    const std::string alphabet = "aabbcceeGETx0159  ./-:_[]()\"|*+?{},<>=!#\t\xe9\xff";
    std::vector<std::string> lines;
    for (int i = 0; i < 1500; ++i) {
        std::string line;
        const std::size_t length = rng() % 50 == 0 ? 0 : rng() % 60;
        for (std::size_t j = 0; j < length; ++j)
            line += alphabet[rng() % alphabet.size()];
        lines.push_back(line + (i + 1 < 1500 ? "\n" : ""));
    }
    return lines;
}

// Patterns from a grammar of the syntax users write, PCRE2's and grep -E's readings of it, and
// mistakes: literals, classes, escapes, anchors, groups of every kind, alternatives, quantifiers
// greedy, lazy and possessive, and pieces that do not compile where they stand.
class PatternMaker
{
public:
    explicit PatternMaker(unsigned seed) : rng_(seed) {}

    std::string pattern() { return branches(0); }

private:
    template <std::size_t N> const char* pick(const char* const (&list)[N]) { return list[rng_() % N]; }

    std::string branches(int depth)
    {
        std::string out = sequence(depth);
        while (rng_() % 6 == 0)
            out += "|" + sequence(depth);
        return out;
    }

    std::string sequence(int depth)
    {
        std::string out;
        for (unsigned n = 1 + rng_() % 4; n > 0; --n)
            out += piece(depth);
        return out;
    }

    std::string piece(int depth)
    {
        std::string out = atom(depth);
        if (rng_() % 3 == 0) {
            static const char* const quantifiers[] = {"*", "+", "?", "{2}", "{1,3}", "{,3}", "{2,}", "*?", "+?",
                                                      "??", "*+", "++", "{1,2}?", "{"};
            out += pick(quantifiers);
        }
        return out;
    }

    std::string atom(int depth)
    {
        static const char* const literals[] = {"a", "b", "c", "e", "G", "E", "T", "x", "0", "1", "5", " ", "/", "-",
                                               ":", "_", "\\.", ".", "\\[", "\\(", "\\|", "\\*", "\\\\",
                                               "\\xe9", "\xe9", "\\t", "ab", "GET", "e 1"};
        static const char* const classes[] = {"[0-9]",      "[^0-9]",     "[a-c]",       "[abc]",      "[\\.]",
                                              "[a-c-e]",    "[[:digit:]]", "[[:alpha:]]", "[]a]",       "[^]a]",
                                              "[^ ]",       "[\\d.]",     "[\\w-]",     "[\\s\\S]",   "[^\\x80-\\xff]",
                                              "[.:]",       "[E-G]"};
        static const char* const escapes[] = {"\\d", "\\D", "\\w", "\\W", "\\s", "\\S", "\\b", "\\B",
                                              "\\<", "\\>", "\\x41", "\\Q.*\\E", "\\h", "\\N", "\\A",
                                              "\\z", "\\Z", "\\G", "\\K", "\\1"};
        static const char* const anchors[] = {"^", "$"};
        static const char* const opens[] = {"(", "(?:", "(?=", "(?!", "(?i)(", "(?>", "(?|"};
        static const char* const behind[] = {"(?<=a)", "(?<!b)", "(?<=[0-9])", "(?i)", "(?s)"};
        static const char* const broken[] = {"(",  ")",     "[",       "(?<",    "(?P<",  "*",     "+",
                                             "\\", "\\k", "a**",   "x{2,1}", "[z-a]", "[a-", "[[:foo:]]",
                                             "(?<=a*)"};
        if (rng_() % 32 == 0)
            return pick(broken);
        const unsigned kind = rng_() % 19;
        if (kind < 7)
            return pick(literals);
        if (kind < 10)
            return pick(classes);
        if (kind < 13)
            return pick(escapes);
        if (kind < 14)
            return pick(anchors);
        if (kind < 17 && depth < 2)
            return std::string(pick(opens)) + branches(depth + 1) + ")";
        if (kind < 18)
            return pick(behind);
        return pick(literals);
    }

    std::mt19937 rng_;
};

class LogpeekGrep : public ServerSuite
{
protected:
    static void SetUpTestSuite()
    {
        startServer([](ApacheRunner& server) {
            for (const Log& log : logs()) {
                server.writeFile("htdocs/logs/" + log.name, joined(log.lines));
                // What grep reads: each line's text, the carriage return before a line feed left out.
                std::string text;
                for (std::string line : log.lines) {
                    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
                        line.erase(line.size() - 2, 1);
                    text += line;
                }
                server.writeFile("grep/" + log.name, text);
            }
            server.writeFile("htdocs/logs/random.log", joined(randomLines()));
        });
    }

    // The lines of `lines` (as the module shows them) that grep -P selects in `grepFile` (the same
    // lines as grep reads them), within the last `tail` lines when tail >= 0: those grep selects in
    // what tail -n writes.
    static std::string expected(const std::vector<std::string>& lines, const std::string& pattern,
                                const std::string& grepFile, long long tail = -1)
    {
        std::string file = server_->path(grepFile);
        std::size_t skipped = 0;
        if (tail >= 0) {
            const std::string last = tailOf(file, tail);
            skipped = lines.size() - lineCount(last);
            file = server_->writeFile("grep/tail.out", last);
        }
        const GrepResult grep = grepP(pattern, file);
        EXPECT_LE(grep.status, 1) << "grep -P '" << pattern << "': " << grep.err;
        std::string out;
        for (std::size_t n : grep.numbers)
            out += lines[skipped + n - 1];
        return out;
    }

    // A pattern grep -P refuses is refused, with the reason.
    static void expectRefused(const std::string& target, const std::string& pattern)
    {
        const Response r = get(target);
        EXPECT_EQ(r.status, 400) << target;
        EXPECT_EQ(r.header("Content-Type"), "text/plain") << target;
        const std::string first = "Cannot compile regular expression:\n\n\t\"" + pattern + "\"\n\n";
        EXPECT_EQ(r.body.substr(0, first.size()), first) << target;
        // Then why, on a line of its own.
        EXPECT_GT(r.body.size(), first.size() + 1) << target;
        EXPECT_EQ(r.body.find('\n', first.size()), r.body.size() - 1) << target;
        const Response head = request(server_->port(), "HEAD", target);
        EXPECT_EQ(head.status, 400) << target;
        EXPECT_EQ(head.body, "") << target;
    }
};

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
        // Where PCRE2 reads otherwise than grep -E: an escape in a class, classes of escapes, "\\<" a
        // plain "<", "{,3}" plain text, lazy repeats, a range then "-".
        "[\\.]1",
        "\\d{6}",
        "\\<",
        "0{,3}",
        "0+?0",
        "[0-2-4]{2}",
    };
    for (const Log& log : logs()) {
        const std::string grepFile = "grep/" + log.name;
        for (const char* pattern : patterns) {
            const std::string target = "/logs/" + log.name + "?pattern=" + percentEncoded(pattern);
            const Response whole = get(target + "&view=0");
            EXPECT_EQ(whole.status, 200) << log.name << " " << pattern;
            EXPECT_EQ(whole.body, expected(log.lines, pattern, grepFile)) << log.name << " " << pattern;
            EXPECT_EQ(get(target + "&tail=500").body, expected(log.lines, pattern, grepFile, 500))
                << log.name << " tail " << pattern;
            std::string head;
            for (std::size_t n : grepP(pattern, server_->path(grepFile)).numbers)
                if (n <= 700)
                    head += log.lines[n - 1];
            EXPECT_EQ(get(target + "&head=700").body, head) << log.name << " head " << pattern;
        }
    }
}

// Random patterns, each judged by grep -P on the same lines: refused alike, or the same lines shown,
// in the whole file and in its last lines.
TEST_F(LogpeekGrep, RandomPatternsShowTheLinesGrepShows)
{
    const std::vector<std::string> lines = randomLines();
    server_->writeFile("grep/random.log", joined(lines));
    PatternMaker maker(2027);
    std::mt19937 rng(11);
    int refused = 0;
    int selecting = 0;
    const int total = 400;
    for (int i = 0; i < total; ++i) {
        const std::string pattern = maker.pattern();
        const std::string target = "/logs/random.log?pattern=" + percentEncoded(pattern);
        const GrepResult grep = grepP(pattern, server_->path("grep/random.log"));
        if (grep.status == 2) {
            ++refused;
            expectRefused(target + "&view=0", pattern);
            continue;
        }
        const std::string all = expected(lines, pattern, "grep/random.log");
        selecting += !all.empty();
        const Response whole = get(target + "&view=0");
        EXPECT_EQ(whole.status, 200) << pattern;
        EXPECT_EQ(whole.body, all) << "pattern " << pattern;
        if (i % 4 == 0) {
            const long long n = rng() % 300;
            EXPECT_EQ(get(target + "&tail=" + std::to_string(n)).body, expected(lines, pattern, "grep/random.log", n))
                << "tail=" << n << " pattern " << pattern;
        }
    }
    RecordProperty("refused", refused);
    RecordProperty("selecting", selecting);
    // The grammar reaches both sides: patterns refused, and patterns that show lines and others not.
    EXPECT_GT(refused, total / 20);
    EXPECT_GT(selecting, total / 4);
    EXPECT_LT(selecting, total - refused - total / 20);
}

TEST_F(LogpeekGrep, APatternThatDoesNotCompileIsRefused)
{
    // grep -P refuses each of these too (and a line feed, which no line's text holds, as more than one
    // pattern).
    for (const std::string pattern : {"(", "a**", "[z-a]", "\\", "a{2,1}x", "(?<n", "[[:foo:]]", "(?<=a+)b", "a\nb"}) {
        EXPECT_EQ(grepP(pattern, server_->path("grep/lf.log")).status, 2) << pattern;
        const std::string query = "?pattern=" + percentEncoded(pattern);
        for (const std::string view : {"&view=0", "&tail=3", "&head=3", "&tail=3&stream=1"}) {
            expectRefused("/logs/lf.log" + query + view, pattern);
            expectRefused("/logs/missing.log" + query + view, pattern);
        }
    }
    EXPECT_EQ(get("/logs/lf.log?view=0&pattern=(").body,
              "Cannot compile regular expression:\n\n\t\"(\"\n\nPCRE2 syntax: missing closing parenthesis at offset 1\n");
    EXPECT_EQ(get("/logs/lf.log?view=0&pattern=a%0Ab").body,
              "Cannot compile regular expression:\n\n\t\"a\nb\"\n\nA line is matched without its line feed: the pattern "
              "cannot hold one.\n");
}

// Where the module reads otherwise than grep -P on the user's own file: a carriage return before a
// line feed is no part of a line's text, and a group name may be used twice, as httpd compiles.
TEST_F(LogpeekGrep, WhereTheModuleReadsOtherwiseThanGrepP)
{
    const std::vector<Log> all = logs();
    const Log& lf = all[0];
    const Log& crlf = all[1];
    EXPECT_TRUE(grepP("0$", server_->path("htdocs/logs/crlf.log")).numbers.empty());
    const std::string ending = get("/logs/crlf.log?view=0&pattern=0%24").body;
    EXPECT_FALSE(ending.empty());
    EXPECT_EQ(ending, expected(crlf.lines, "0$", "grep/crlf.log"));

    const std::string twice = "(?<m>GET)|(?<m>POST)";
    EXPECT_EQ(grepP(twice, server_->path("grep/lf.log")).status, 2);
    const Response named = get("/logs/lf.log?view=0&pattern=" + percentEncoded(twice));
    EXPECT_EQ(named.status, 200);
    EXPECT_EQ(named.body, expected(lf.lines, "GET|POST", "grep/lf.log"));
}

// The last lines are those tail -n writes, an unterminated last line among them.
TEST_F(LogpeekGrep, TheLastLinesAreThoseTailWrites)
{
    const std::vector<std::string> lines = randomLines();
    for (long long n : {0LL, 1LL, 2LL, 7LL, 499LL, 1499LL, 1500LL, 1501LL, 100000LL})
        EXPECT_EQ(get("/logs/random.log?tail=" + std::to_string(n)).body,
                  tailOf(server_->path("htdocs/logs/random.log"), n))
            << "tail=" << n;
    for (const Log& log : logs())
        for (long long n : {0LL, 1LL, 3LL, 500LL})
            EXPECT_EQ(get("/logs/" + log.name + "?tail=" + std::to_string(n)).body,
                      tailOf(server_->path("htdocs/logs/" + log.name), n))
                << log.name << " tail=" << n;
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
