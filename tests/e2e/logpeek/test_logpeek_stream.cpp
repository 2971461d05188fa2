// Streamed views of mod_logpeek against a real httpd: what is appended arrives while the request
// lasts, a rotated file is followed by its name, and a client that leaves ends the stream even while
// the file is quiet.
#include "ApacheRunner.h"
#include "HttpClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

using namespace logpeek_e2e;
using namespace std::chrono_literals;

namespace
{

class LogpeekStream : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        server_ = std::make_unique<ApacheRunner>();
        server_->mkdir("htdocs/logs");
        ASSERT_TRUE(server_->start()) << server_->lastError();
    }
    static void TearDownTestSuite() { server_.reset(); }

    void TearDown() override
    {
        if (HasFailure())
            std::cerr << "httpd error log:\n" << server_->errorLog();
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

    static std::unique_ptr<ApacheRunner> server_;
};

std::unique_ptr<ApacheRunner> LogpeekStream::server_;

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
    StreamClient client(server_->port(), target + "?tail=0&stream=yes&pattern=error");
    ASSERT_TRUE(client.waitForHeaders());
    server_->appendFile("htdocs/logs/errors.log", "fine\nnew error\nfine again\nlast error\n");
    ASSERT_TRUE(client.waitForBody(21)) << client.response().body;
    client.drain(300ms);
    EXPECT_EQ(client.response().body, "new error\nlast error\n");
}

TEST_F(LogpeekStream, UnterminatedLastLineIsLeftToTheStream)
{
    // The tail counts whole lines only; the stream then shows the unfinished one and its end.
    const std::string target = writeLog("partial.log", "a\nb\nc");
    EXPECT_EQ(request(server_->port(), "GET", target + "?tail=1").body, "b\n");
    StreamClient client(server_->port(), target + "?tail=1&stream=1");
    ASSERT_TRUE(client.waitForBody(3));
    server_->appendFile("htdocs/logs/partial.log", "d\n");
    ASSERT_TRUE(client.waitForBody(5));
    EXPECT_EQ(client.response().body, "b\ncd\n");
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
