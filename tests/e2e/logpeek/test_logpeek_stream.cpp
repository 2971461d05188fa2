// Streamed views of mod_logpeek against a real httpd: what is appended arrives while the request
// lasts, a rotated file is followed by its name, and a client that leaves ends the stream even while
// the file is quiet.
#include "ServerSuite.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

using namespace logpeek_e2e;
using namespace std::chrono_literals;

namespace
{

class LogpeekStream : public ServerSuite
{
protected:
    static void SetUpTestSuite()
    {
        startServer([](ApacheRunner& server) { server.mkdir("htdocs/logs"); });
    }

    static std::string writeLog(const std::string& name, const std::string& content)
    {
        server_->writeFile("htdocs/logs/" + name, content);
        return "/logs/" + name;
    }

    static bool waitForBusyWorkers(int count, std::chrono::milliseconds timeout)
    {
        return waitUntil([count] { return server_->busyWorkers() == count; }, timeout);
    }
};

TEST_F(LogpeekStream, AppendedLinesArrive)
{
    const std::string target = writeLog("grow.log", "old 1\nold 2\n");
    StreamClient client(server_->port(), target + "?tail=0&stream=1");
    ASSERT_TRUE(client.waitForHeaders());
    EXPECT_EQ(client.response().status, 200);
    client.drain(300ms);
    EXPECT_EQ(client.response().body, "");

    server_->appendFile("htdocs/logs/grow.log", "new 1\n");
    ASSERT_TRUE(client.waitForBody(6)) << client.response().body;
    server_->appendFile("htdocs/logs/grow.log", "new 2\nnew 3\n");
    ASSERT_TRUE(client.waitForBody(18)) << client.response().body;
    EXPECT_EQ(client.response().body, "new 1\nnew 2\nnew 3\n");
}

TEST_F(LogpeekStream, HeadThenTheRestThenWhatIsAppended)
{
    const std::string target = writeLog("head.log", "l1\nl2\nl3\n");
    StreamClient client(server_->port(), target + "?head=2&stream=on&refresh=5");
    ASSERT_TRUE(client.waitForBody(9));
    EXPECT_FALSE(client.response().hasHeader("Refresh")); // a reload would cut the stream
    server_->appendFile("htdocs/logs/head.log", "l4\n");
    ASSERT_TRUE(client.waitForBody(12));
    EXPECT_EQ(client.response().body, "l1\nl2\nl3\nl4\n");
}

TEST_F(LogpeekStream, PatternFiltersTheStream)
{
    const std::string target = writeLog("errors.log", "an error before\n");
    // "$" at the end of a line's text: a carriage return before the line feed is no part of it.
    StreamClient client(server_->port(), target + "?tail=0&stream=yes&pattern=error%24");
    ASSERT_TRUE(client.waitForHeaders());
    server_->appendFile("htdocs/logs/errors.log", "fine\nnew error\r\nfine again\nerror, no\nlast error\n");
    ASSERT_TRUE(client.waitForBody(22)) << client.response().body;
    client.drain(300ms);
    EXPECT_EQ(client.response().body, "new error\r\nlast error\n");
}

TEST_F(LogpeekStream, UnterminatedLastLineIsTheNewestLineShown)
{
    // The tail counts the unfinished line, as tail -n does; the stream then shows how it ends.
    const std::string target = writeLog("partial.log", "a\nb\nc");
    EXPECT_EQ(get(target + "?tail=1").body, "c");
    EXPECT_EQ(get(target + "?tail=1").body, tailOf(server_->path("htdocs/logs/partial.log"), 1));
    StreamClient client(server_->port(), target + "?tail=1&stream=1");
    ASSERT_TRUE(client.waitForBody(1));
    server_->appendFile("htdocs/logs/partial.log", "d\n");
    ASSERT_TRUE(client.waitForBody(3));
    EXPECT_EQ(client.response().body, "cd\n");
}

TEST_F(LogpeekStream, ClientLeavingAQuietFileFreesTheWorker)
{
    const std::string target = writeLog("quiet.log", "nothing happens here\n");
    ASSERT_TRUE(waitForBusyWorkers(1, 5s)) << "workers busy before the test: " << server_->busyWorkers();
    {
        StreamClient client(server_->port(), target + "?tail=1&stream=1");
        ASSERT_TRUE(client.waitForBody(21));
        EXPECT_EQ(server_->busyWorkers(), 2); // the stream holds a worker
    }                                         // the client hangs up; the file never grows again
    EXPECT_TRUE(waitForBusyWorkers(1, 5s)) << "the stream still holds its worker";
}

TEST_F(LogpeekStream, FollowsTheNameWhenTheFileIsCutOrReplaced)
{
    // Rotations: copy-and-truncate, a new file moved over the name, the old one removed and a new one
    // created. Each time the new content arrives from its start, then what is appended to it.
    const struct {
        const char* name;
        void (*replace)(const std::string& rel);
    } cases[] = {
        {"truncated", [](const std::string& rel) { server_->writeFile(rel, "new\n"); }},
        {"renamed over",
         [](const std::string& rel) {
             server_->writeFile(rel + ".next", "new\n");
             std::filesystem::rename(server_->path(rel + ".next"), server_->path(rel));
         }},
        {"removed and created again",
         [](const std::string& rel) {
             std::filesystem::remove(server_->path(rel));
             server_->writeFile(rel, "new\n");
         }},
    };
    int index = 0;
    for (const auto& c : cases) {
        const std::string name = "rotated-" + std::to_string(index++) + ".log";
        const std::string target = writeLog(name, "old line 1\nold line 2\n");
        StreamClient client(server_->port(), target + "?tail=1&stream=1");
        ASSERT_TRUE(client.waitForBody(11)) << c.name;
        c.replace("htdocs/logs/" + name);
        // Shorter than what was read: a stream that kept its place would show nothing here.
        ASSERT_TRUE(client.waitForBody(15)) << c.name << ": " << client.response().body;
        server_->appendFile("htdocs/logs/" + name, "newer line\n");
        ASSERT_TRUE(client.waitForBody(26)) << c.name << ": " << client.response().body;
        client.drain(300ms);
        EXPECT_EQ(client.response().body, "old line 2\nnew\nnewer line\n") << c.name;
    }
}

} // namespace
