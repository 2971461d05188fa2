// The log views of mod_logpeek, served by a real httpd: query parsing, head, tail (the lines tail -n
// writes) and whole-file views with and without a pattern, where the module applies, headers and errors.
#include "ServerSuite.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace logpeek_e2e;

namespace
{

std::string lines(int first, int last)
{
    std::string text;
    for (int i = first; i <= last; ++i)
        text += "line " + std::to_string(i) + "\n";
    return text;
}

// ---- what a view must show, worked out the slow way ----

struct Piece {
    std::string text;
    bool endsLine; // its line feed, or the file's unterminated end
};

std::vector<Piece> cut(const std::string& s)
{
    std::vector<Piece> pieces;
    for (std::size_t pos = 0; pos < s.size();) {
        const std::size_t lf = s.find('\n', pos);
        std::size_t length = s.size() - pos;
        if (lf != std::string::npos && lf - pos < 511)
            length = lf - pos + 1;
        else if (length >= 511)
            length = 511;
        pieces.push_back({s.substr(pos, length), s[pos + length - 1] == '\n' || pos + length == s.size()});
        pos += length;
    }
    return pieces;
}

std::string shown(const std::string& piece)
{
    return piece.substr(0, piece.find('\0'));
}

std::string expectedHead(const std::string& s, std::int64_t n, const std::function<bool(const std::string&)>& lets)
{
    std::string out;
    std::int64_t count = 0;
    for (const Piece& p : cut(s)) {
        if (count >= n)
            break;
        if (!shown(p.text).empty() && lets(shown(p.text)))
            out += shown(p.text);
        if (p.endsLine)
            ++count;
    }
    return out;
}

std::function<bool(const std::string&)> holding(const std::string& text)
{
    return [text](const std::string& piece) { return piece.find(text) != std::string::npos; };
}

std::string expectedHead(const std::string& s, std::int64_t n, const std::string& text)
{
    return expectedHead(s, n, holding(text));
}

// The pieces of the last n lines of `file` as tail -n writes them.
std::string expectedTail(const std::string& file, std::int64_t n, const std::function<bool(const std::string&)>& lets)
{
    return expectedHead(tailOf(file, n), INT64_MAX, lets);
}

std::string expectedTail(const std::string& file, std::int64_t n, const std::string& text)
{
    return expectedTail(file, n, holding(text));
}

std::string expectedAll(const std::string& s, const std::string& text)
{
    return expectedHead(s, INT64_MAX, text);
}

// The piece matched on its own by the expression library with the options httpd compiles with by
// default, without machine code and without any skipping, and without the line feed that ends it
// and a carriage return before that: the line-by-line search.
std::function<bool(const std::string&)> matchedBy(const std::string& pattern)
{
    int error = 0;
    PCRE2_SIZE offset = 0;
    std::shared_ptr<pcre2_code> code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.c_str()), PCRE2_ZERO_TERMINATED,
                                                   PCRE2_DUPNAMES | PCRE2_DOTALL | PCRE2_DOLLAR_ENDONLY, &error,
                                                   &offset, nullptr),
                                     pcre2_code_free);
    EXPECT_TRUE(code) << pattern;
    return [code](std::string piece) {
        if (!piece.empty() && piece.back() == '\n') {
            piece.pop_back();
            if (!piece.empty() && piece.back() == '\r')
                piece.pop_back();
        }
        std::unique_ptr<pcre2_match_data, void (*)(pcre2_match_data*)> data(pcre2_match_data_create(1, nullptr),
                                                                            pcre2_match_data_free);
        return code && pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(piece.data()), piece.size(), 0,
                                   PCRE2_NO_JIT, data.get(), nullptr) >= 0;
    };
}

// Access-log lines with a few odd ones: bytes that are no UTF-8, a carriage return, zero bytes,
// empty lines, and lines longer than a piece with the searched things across its edge.
std::string mixedLog()
{
    std::string log;
    std::uint32_t seed = 99;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xffff; };
    const char* methods[] = {"GET", "POST", "get"};
    for (int i = 0; i < 3000; ++i) {
        const int status = next() % 50 == 0 ? 503 : next() % 20 == 0 ? 404 : 200;
        log += "10.0." + std::to_string(next() % 256) + ".1 - - \"" + methods[next() % 3] + " /p" +
               std::to_string(next() % 100) + " HTTP/1.1\" " + std::to_string(status) + " " +
               std::to_string(next() % 90000) + " \"caf\xc3\xa9 \xff\xfe\" " + std::to_string(next() % 1000) + "ms\n";
        if (i % 97 == 0)
            log += "\n";
        if (i % 211 == 0)
            log += "x 503 y\r\n";
        if (i % 307 == 0)
            log += std::string("zero\0 503 \n", 11);
        if (i % 401 == 0) {
            std::string longLine(1200, 'q');
            longLine.replace(507, 5, " 503 "); // across the first piece's end
            longLine.replace(900, 5, " 504 ");
            log += longLine + "\n";
        }
    }
    return log + "GET unterminated 503 ";
}

// Files whose line feeds fall on, before and after the 512-byte boundaries, lines longer than a
// piece, zero bytes, and a file large enough to be read in several blocks.
std::vector<std::pair<std::string, std::string>> shapes()
{
    std::vector<std::pair<std::string, std::string>> all;
    all.emplace_back("empty", "");
    all.emplace_back("one-byte", "x");
    std::string exact512;
    for (int i = 0; i < 8; ++i)
        exact512 += std::string(63, static_cast<char>('a' + i)) + "\n";
    all.emplace_back("exact512", exact512);
    // Line feeds at bytes 511, 513 and 1023: the (N+1)-th from the end sits in an earlier piece.
    all.emplace_back("exact1024", std::string(511, 'p') + "\n" + "q\n" + std::string(509, 'r') + "\n");
    std::string longLine(1000, 'a');
    longLine.replace(600, 6, "needle");
    all.emplace_back("long-unterminated", longLine);
    std::string straddle(1500, 'b');
    straddle.replace(508, 6, "needle"); // across the first piece boundary: no piece holds it
    straddle.replace(1200, 6, "needle");
    all.emplace_back("mixed", "needle one\n" + straddle + "\n" + std::string("ab\0needle\n", 10) + "\n" +
                                  "needle after empty\n" + "tail needle");
    std::string big;
    std::uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xffff; };
    while (big.size() < 200 * 1024) {
        std::string line(next() % 700, 'z');
        if (next() % 5 == 0 && line.size() > 10)
            line.replace(next() % (line.size() - 6), 6, "needle");
        if (next() % 50 == 0 && !line.empty())
            line[0] = '\0';
        big += line + "\n";
    }
    all.emplace_back("big", big + "unterminated needle");
    // No line feed at all (so no line can be skipped): the text at random places, some across the
    // edges of pieces and of the reader's blocks, and after zero bytes.
    std::string flat(300 * 1024, 'z');
    for (std::size_t at : {std::size_t{0}, std::size_t{508}, std::size_t{65533}, std::size_t{131070}, flat.size() - 6})
        flat.replace(at, 6, "needle");
    for (int i = 0; i < 40; ++i)
        flat.replace(next() * 5 % (flat.size() - 6), 6, "needle");
    flat[70000] = '\0';
    all.emplace_back("flat", flat);
    all.emplace_back("flat-without-text", std::string(200 * 1024, 'z'));
    return all;
}

class LogpeekViews : public ServerSuite
{
protected:
    static void SetUpTestSuite() { startServer(writeFiles); }

    static void writeFiles(ApacheRunner& server)
    {
        server.writeFile("htdocs/logs/a.log", lines(1, 200));
        server.writeFile("htdocs/logs/dots.log", "v1.2\nv1x2\nV1.2\n");
        server.writeFile("htdocs/logs/deep/inner.log", lines(1, 5));
        server.writeFile("htdocs/logs/quiet/q.log", lines(1, 5));
        server.writeFile("htdocs/logs/run.cgi", "#!/bin/sh\necho 'Content-Type: text/plain'\necho\necho ran\n", 0755);
        server.writeFile("htdocs/logs/locked.log", "secret\n", 0000);
        server.mkdir("htdocs/logs/sub");
        // The folder follows links (httpd's default).
        std::filesystem::create_symlink("/dev/zero", server.path("htdocs/logs/zero.log"));
        std::filesystem::create_symlink("/dev/null", server.path("htdocs/logs/null.log"));
        std::filesystem::create_symlink("a.log", server.path("htdocs/logs/linked.log"));
        ASSERT_EQ(mkfifo(server.path("htdocs/logs/fifo.log").c_str(), 0644), 0);
        server.writeFile("htdocs/plain/p.log", lines(1, 5));
        server.writeFile("htdocs/named/all.log", lines(1, 5));
        server.writeFile("htdocs/named/tail.log", lines(1, 5));
        for (const auto& [name, content] : shapes())
            server.writeFile("htdocs/logs/shapes/" + name + ".log", content);
        server.writeFile("htdocs/logs/mixed.log", mixedLog());
    }
};

TEST_F(LogpeekViews, QueryChoosesTheView)
{
    const std::string whole = lines(1, 200);
    const struct {
        const char* query;
        std::string body;
    } cases[] = {
        {"", whole}, // no query: the file as it is
        {"?", lines(101, 200)},
        {"?x=1", lines(101, 200)},
        {"?head=5", lines(1, 5)},
        {"?HEAD=3", lines(1, 3)},
        {"?Tail=5", lines(196, 200)},
        {"?tail=-5", lines(196, 200)},
        {"?tail=+4", lines(197, 200)},
        {"?tail=%203x", lines(198, 200)}, // leading blank, trailing rubbish
        {"?view=0", whole},
        {"?view=00", ""},
        {"?view=", ""},
        {"?view=-20", lines(181, 200)},
        {"?view=20", lines(1, 20)},
        {"?head=abc", ""},
        {"?head=5&tail=7", lines(194, 200)},
        {"?tail=7&head=5", lines(1, 5)},
        {"?%74ail=%32", lines(199, 200)},
        {"?head=2&x&&=&y=", lines(1, 2)},
        // The largest count there is, and beyond: no overflow, the whole file.
        {"?tail=2147483647", whole},
        {"?head=2147483647", whole},
        {"?head=-2147483648", whole},
        {"?tail=99999999999999999999", whole},
        {"?tail=2&pattern=a%2Fb", ""}, // an encoded slash is a slash
        {"?tail=2&stream", lines(199, 200)},
        {"?tail=2&stream=off", lines(199, 200)},
        // The pattern filters the window of lines, it does not pick the lines.
        {"?tail=3&pattern=line%201", "line 198\nline 199\n"},
        {"?view=0&pattern=line+19", "line 19\n" + lines(190, 199)}, // "+" is a blank, as in a form
        {"?view=0&pattern=line%2B1", ""},                           // "%2B" a plus sign: no "line1"
        {"?view=0&pattern=LINE", ""},
        {"?view=0&pattern=line%2019", "line 19\n" + lines(190, 199)},
        {"?view=0&pattern=line%20(19)", "line 19\n" + lines(190, 199)},
        {"?view=0&pattern=line%2019%5Cd", lines(190, 199)},
        {"?view=0&pattern=%5Eline%205", "line 5\n" + lines(50, 59)},
    };
    for (const auto& c : cases) {
        const Response r = get(std::string("/logs/a.log") + c.query);
        EXPECT_EQ(r.status, 200) << c.query;
        EXPECT_EQ(r.body, c.body) << c.query;
    }
    EXPECT_EQ(get("/logs/dots.log?view=0&pattern=v1%5C.2").body, "v1.2\n");
    EXPECT_EQ(get("/logs/dots.log?view=0&pattern=v1.2").body, "v1.2\nv1x2\n");
}

TEST_F(LogpeekViews, ViewsMatchTheLinesAndPiecesOfTheFile)
{
    const std::int64_t counts[] = {0, 1, 2, 3, 7, 100, 2147483647};
    // A plain word, the same word as expressions (one with plain text in it, one without), and no
    // pattern: all must agree.
    const char* patterns[] = {"", "needle", "ne(e)dle", "(needle)"};
    for (const auto& [name, content] : shapes()) {
        const std::string target = "/logs/shapes/" + name + ".log?";
        const std::string file = server_->path("htdocs/logs/shapes/" + name + ".log");
        for (const char* pattern : patterns) {
            const std::string text = pattern[0] ? "needle" : "";
            const std::string filter = pattern[0] ? std::string("&pattern=") + pattern : "";
            for (std::int64_t n : counts) {
                const std::string count = std::to_string(n);
                EXPECT_EQ(get(target + "head=" + count + filter).body, expectedHead(content, n, text))
                    << name << " head=" << n << filter;
                EXPECT_EQ(get(target + "tail=" + count + filter).body, expectedTail(file, n, text))
                    << name << " tail=" << n << filter;
            }
            EXPECT_EQ(get(target + "view=0" + filter).body, expectedAll(content, text)) << name << filter;
        }
    }
}

// Whatever shortcuts the search takes (the text every match holds, machine-compiled matching, many
// lines searched in one call), a filtered view shows exactly the pieces that the expression matches
// one by one.
TEST_F(LogpeekViews, ExpressionsShowThePiecesTheyMatchOneByOne)
{
    const std::string log = mixedLog();
    const char* patterns[] = {
        " 50[0-9] ",
        " 50[34] [0-9]+",
        "^GET",
        "^get",
        "ms$",
        "ms\\n$", // the line feed is no part of the text matched
        "\\d+ms",
        "\\s503\\s",
        "503|504",
        "GET|POST",
        "x*",
        "^$",
        "(?i)get",
        "caf\xc3\xa9",
        "\\xff\\xfe",
        "[\\x80-\\xff]{2}",
        "q{500}",
        "q{600}",
        "\r$",
        "y\r",
        "\\b503\\b",
        "(5)0\\1",
        "ms\\s*$",
        "zero",
        " 50[0-9] (?=[0-9]{5})",
        "[^\"]+ms",
        "1\\.1\" 50",
        // No plain text (or one byte of it): many lines are searched in one call, and the lines that
        // it cannot judge as they are judged alone are matched alone: a piece of a long line ("^\\sq"
        // starts its second, "^q{178}$" is its third, "[5][0][3]$" ends its first), a line ended by
        // a carriage return ("y$") or cut at a zero byte ("^[z][e][r][o]$"), and a match that runs
        // beyond its line.
        "[0-9]{5}",
        "\\s$",
        "[^a]",
        "\\s",
        "^\\sq",
        "^q{178}$",
        "[5][0][3]$",
        "q$",
        "^\\S+$",
        "y$",
        "^[z][e][r][o]$",
        "(?i)Y$",
        "ms$|^x",
        "[0-9]\\s[0-9]+ms",
        "[^\"]*$",
        ".{511}",
        "(ms)",
        "\\d\\s*$",
        "(\\d)\\s+\\1",
        // Syntax that sees more than the line in a buffer of lines (what follows it, what comes
        // before it, the buffer's start) or does not give back a line feed it took: each line alone.
        "ms(?!\\s)",
        "(?<=\\s)10\\.",
        "\\A10",
        "s\\s*+$",
        "(?<![0-9])[0-9]{2}ms$",
    };
    for (const char* pattern : patterns) {
        const auto lets = matchedBy(pattern);
        EXPECT_EQ(get("/logs/mixed.log?view=0&pattern=" + percentEncoded(pattern)).body,
                  expectedHead(log, INT64_MAX, lets))
            << pattern;
        EXPECT_EQ(get("/logs/mixed.log?tail=500&pattern=" + percentEncoded(pattern)).body,
                  expectedTail(server_->path("htdocs/logs/mixed.log"), 500, lets))
            << pattern;
    }
}

TEST_F(LogpeekViews, HeadersOfAView)
{
    const Response head = request(server_->port(), "HEAD", "/logs/a.log?tail=5");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Content-Type"), "text/plain");
    EXPECT_EQ(head.body, "");

    const Response plain = get("/logs/a.log?tail=1");
    EXPECT_EQ(plain.header("Content-Type"), "text/plain");
    EXPECT_FALSE(plain.hasHeader("Refresh"));
    EXPECT_NE(plain.header("Server").find("logpeek/2.2"), std::string::npos) << plain.head;

    // A whole number of seconds only: anything else (a redirect elsewhere, a line break that writes
    // headers of its own) sends no header at all.
    const struct {
        const char* query;
        const char* refresh; // null: no header
    } cases[] = {
        {"refresh=5&tail=1", "5"},
        {"tail=1&refresh=0", "0"},
        {"tail=1&refresh=120", "120"},
        {"tail=1&refresh=x&refresh=7", "7"},
        {"tail=1&refresh=7&refresh=x", nullptr}, // the last pair holds
        {"tail=1&refresh=0;url=http://evil.example/", nullptr},
        {"tail=1&refresh=5%0D%0AX-Injected:%20yes", nullptr},
        {"tail=1&refresh=", nullptr},
        {"tail=1&refresh=-5", nullptr},
        {"tail=1&refresh=%205", nullptr},
        {"tail=1&refresh=1.5", nullptr},
    };
    for (const auto& c : cases) {
        const Response r = get(std::string("/logs/a.log?") + c.query);
        EXPECT_EQ(r.status, 200) << c.query;
        EXPECT_EQ(r.body, lines(200, 200)) << c.query;
        if (c.refresh)
            EXPECT_EQ(r.header("Refresh"), c.refresh) << c.query;
        else
            EXPECT_FALSE(r.hasHeader("Refresh")) << c.query << "\n" << r.head;
        EXPECT_FALSE(r.hasHeader("X-Injected")) << c.query;
    }
}

TEST_F(LogpeekViews, Failures)
{
    // A pattern that does not compile: test_logpeek_grep.cpp. Missing, a folder (which Linux opens like a file), no right to read; and whatever is not a
    // regular file: a device never ends, a named pipe blocks whoever opens it.
    for (const char* target :
         {"/logs/missing.log?tail=3", "/logs/sub?tail=3", "/logs/sub/?x=1", "/logs/locked.log?head=1",
          "/logs/zero.log?view=0", "/logs/zero.log?tail=3", "/logs/zero.log?head=1&pattern=x", "/logs/null.log?view=0",
          "/logs/fifo.log?tail=3", "/logs/fifo.log?view=0&stream=1"})
        EXPECT_EQ(get(target).status, 500) << target;
    // A link to a regular file is followed as the folder allows.
    EXPECT_EQ(get("/logs/linked.log?tail=2").body, lines(199, 200));
}

TEST_F(LogpeekViews, WhereTheModuleApplies)
{
    // Off unless enabled; a section that says DISABLE turns it off below an enabled folder; a folder
    // without a section of its own inherits.
    EXPECT_EQ(get("/plain/p.log?tail=1").body, lines(1, 5));
    EXPECT_EQ(get("/logs/quiet/q.log?tail=1").body, lines(1, 5));
    EXPECT_EQ(get("/logs/deep/inner.log?tail=1").body, lines(5, 5));
    // Only GET (and HEAD) are views: a POST gets the file as httpd serves it.
    EXPECT_EQ(request(server_->port(), "POST", "/logs/a.log?tail=1").body, lines(1, 200));
    // A script of an enabled folder runs without a query and is shown as text with one.
    EXPECT_EQ(get("/logs/run.cgi").body, "ran\n");
    const Response source = get("/logs/run.cgi?x=1");
    EXPECT_EQ(source.header("Content-Type"), "text/plain");
    EXPECT_NE(source.body.find("echo ran"), std::string::npos) << source.body;
    // A view handler named by the configuration, with no query parsed: the whole file, or no lines.
    EXPECT_EQ(get("/named/all.log").body, lines(1, 5));
    EXPECT_EQ(get("/named/tail.log").body, "");
    EXPECT_EQ(get("/named/tail.log").status, 200);
}

TEST_F(LogpeekViews, DirectiveTakesBooleanWordsOnly)
{
    // The running server's own configuration already uses "Enable" and "DISABLE".
    std::string output;
    EXPECT_EQ(server_->checkConfig("<Directory /tmp>\n    ViewEnable off\n</Directory>", &output), 0) << output;
    output.clear();
    EXPECT_NE(server_->checkConfig("<Directory /tmp>\n    ViewEnable maybe\n</Directory>", &output), 0);
    EXPECT_NE(output.find("Boolean word must be either true/false, on/off, yes/no, or 1/0"), std::string::npos)
        << output;
}

} // namespace
