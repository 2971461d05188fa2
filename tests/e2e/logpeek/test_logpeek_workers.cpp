// Views that read for long without showing anything, served by a real httpd: a client that leaves
// frees its worker at once, whatever the view was doing, and a view that has shown nothing for the
// server's Timeout ends on its own.
#include "ServerSuite.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

using namespace logpeek_e2e;
using namespace std::chrono_literals;

namespace
{

// Lines on which "(a+)+$" (written "(a%2B)%2B$" in a query) backtracks until the expression engine
// gives up: each costs it a good part of a second, and none matches.
std::string backtrackingLines(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += std::string(40, 'a') + "!\n";
    return text;
}

// What a copy-and-truncate rotation leaves: a huge file of zero bytes that takes no room.
void writeSparse(ApacheRunner& server, const std::string& rel)
{
    server.writeFile(rel, "");
    ASSERT_EQ(truncate(server.path(rel).c_str(), 100LL << 30), 0);
}

void writeLogs(ApacheRunner& server)
{
    server.writeFile("htdocs/logs/backtrack.log", backtrackingLines(1000));
    server.writeFile("htdocs/logs/match-then-backtrack.log", "match\n" + backtrackingLines(1000));
    server.writeFile("htdocs/logs/appended.log", "");
    writeSparse(server, "htdocs/logs/sparse.log");
}

class LogpeekLeavingClient : public ServerSuite
{
protected:
    static void SetUpTestSuite() { startServer(writeLogs); }
};

TEST_F(LogpeekLeavingClient, FreesTheWorkerOfAViewThatShowsNothing)
{
    const struct {
        const char* target;
        bool appendAfterStart; // the lines reach the file while the stream is open
    } cases[] = {
        {"/logs/backtrack.log?view=0&pattern=(a%2B)%2B$", false},
        {"/logs/backtrack.log?head=1000&pattern=(a%2B)%2B$", false},
        {"/logs/backtrack.log?tail=1000&pattern=(a%2B)%2B$", false},
        {"/logs/appended.log?tail=0&stream=1&pattern=(a%2B)%2B$", true},
        {"/logs/sparse.log?view=0&pattern=never", false},
        {"/logs/sparse.log?view=0&pattern=nev(er)", false},
        {"/logs/sparse.log?head=1", false},
        {"/logs/sparse.log?tail=1", false}, // the search for the last line reads the file backwards
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(waitUntil([] { return server_->busyWorkers() == 1; }, 5s))
            << c.target << ": workers busy before: " << server_->busyWorkers();
        {
            StreamClient client(server_->port(), c.target);
            if (c.appendAfterStart) {
                ASSERT_TRUE(client.waitForHeaders()) << c.target;
                server_->appendFile("htdocs/logs/appended.log", backtrackingLines(1000));
            }
            // The view runs its handler (the status request is the other one).
            ASSERT_TRUE(waitUntil([] { return server_->writingWorkers() == 2; }, 5s)) << c.target;
        } // the client leaves
        EXPECT_TRUE(waitUntil([] { return server_->busyWorkers() == 1; }, 2s))
            << c.target << ": the view still holds its worker";
    }
}

class LogpeekTimeout : public ServerSuite
{
protected:
    static void SetUpTestSuite() { startServer(writeLogs, "Timeout 1"); }
};

TEST_F(LogpeekTimeout, AViewThatShowsNothingEndsWithAnError)
{
    for (const char* target :
         {"/logs/backtrack.log?view=0&pattern=(a%2B)%2B$", "/logs/backtrack.log?tail=500&pattern=(a%2B)%2B$",
          "/logs/sparse.log?view=0&pattern=never"}) {
        const Response r = request(server_->port(), "GET", target, 20s);
        EXPECT_EQ(r.status, 504) << target;
    }
    EXPECT_NE(server_->errorLog().find("ended: nothing to show for 1 s"), std::string::npos);
}

TEST_F(LogpeekTimeout, AViewCutShortSaysSoToAnHttp11Client)
{
    // A chunked answer that is cut lacks its last chunk, and the connection closes although it was
    // to be kept alive.
    const std::string target = "/logs/match-then-backtrack.log?view=0&pattern=%5Ematch%7C(a%2B)%2B$";
    StreamClient client(server_->port(), target, "GET", "HTTP/1.1");
    ASSERT_TRUE(client.waitForEnd(20s)) << client.response().body;
    const Response cut = client.response();
    EXPECT_EQ(cut.status, 200);
    EXPECT_EQ(cut.header("Transfer-Encoding"), "chunked");
    EXPECT_EQ(cut.body, "6\r\nmatch\n\r\n");

    // An answer in full keeps the connection.
    StreamClient whole(server_->port(), "/logs/match-then-backtrack.log?head=1&pattern=%5Ematch", "GET", "HTTP/1.1");
    ASSERT_TRUE(whole.waitForBody(6));
    EXPECT_EQ(whole.response().body, "match\n");
    EXPECT_FALSE(whole.waitForEnd(300ms));
}

TEST_F(LogpeekTimeout, AQuietStreamOutlivesTheTimeout)
{
    // Waiting at the end of the file is not reading: a stream that shows nothing for longer than the
    // Timeout goes on.
    server_->writeFile("htdocs/logs/quiet.log", "");
    StreamClient client(server_->port(), "/logs/quiet.log?tail=0&stream=1");
    ASSERT_TRUE(client.waitForHeaders());
    client.drain(2500ms);
    server_->appendFile("htdocs/logs/quiet.log", "at last\n");
    ASSERT_TRUE(client.waitForBody(8)) << client.response().body;
    EXPECT_EQ(client.response().body, "at last\n");
}

} // namespace
