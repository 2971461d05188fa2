// The web control page's framing rules on a real socket: raw request heads, each followed on the same
// connection by a plain request for the status page, and what came back — the first answer's status,
// how many answers the connection carried, and how many actions ran. A head two readers could read two
// ways is refused with 400 and ends its connection, so nothing that rides behind it is served.

#include "WebClient.h"
#include "app/WebPanel.h"
#include "app/general.h"
#include "core/Globals.h"

#include <gtest/gtest.h>

namespace
{

using namespace std::chrono_literals;

class Framing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tree.mkdir(QStringLiteral("userdata/profiles"));
        tree.write(QStringLiteral("userdata/profiles/Default.ini"), "[main]\n");
        core::globals().RootDir = tree.path();
        form.WebPanelLogin = QStringLiteral("admin");
        form.WebPanelPassword = QStringLiteral("s3cret");
        form.ServerState = stStopped;
        TWebPanel::Limits limits;
        // A head that never ends would show as 408 after this.
        limits.requestTime = 3s;
        server = new TWebPanel(form, limits);
        ASSERT_TRUE(server->listenOn(QHostAddress::LocalHost, 0));
        form.HttpServer1 = server;
        port = server->port();
        server->actions.start = [this] { ++actions; };
    }
    void TearDown() override
    {
        form.HttpServer1 = nullptr;
        delete server;
        core::globals().Settings.Clear();
    }

    struct Outcome {
        int status = 0;
        int answers = 0;
        QByteArray first; // the first answer's status line, for the failure message
    };
    // Sends raw and a request for "/" behind it, and reads until the page closes the connection.
    Outcome send(const QByteArray& raw)
    {
        const QByteArray behind = "GET / HTTP/1.1\r\nHost: " + host() + "\r\n" + auth() + "Connection: close\r\n\r\n";
        const QByteArray all = offThread([&] {
            const int fd = webtest::connectTo("127.0.0.1", port);
            const QByteArray bytes = raw + behind;
            ::send(fd, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL);
            QByteArray got;
            char buf[16384];
            ssize_t n;
            while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
                got.append(buf, n);
            ::close(fd);
            return got;
        });
        Outcome o;
        o.first = all.left(all.indexOf("\r\n"));
        QByteArray pending = all;
        for (webtest::Answer a = webtest::readAnswer(-1, pending); a.ok; a = webtest::readAnswer(-1, pending)) {
            if (o.answers++ == 0)
                o.status = a.status;
        }
        return o;
    }
    template <class F> static QByteArray offThread(F job)
    {
        auto f = std::async(std::launch::async, std::move(job));
        testsupport::waitUntil([&] { return f.wait_for(0s) == std::future_status::ready; }, 20s);
        return f.get();
    }
    QByteArray host() const { return "127.0.0.1:" + QByteArray::number(port); }
    static QByteArray auth() { return webtest::basic("admin", "s3cret"); }

    testsupport::TempTree tree;
    TForm4 form;
    TWebPanel* server = nullptr;
    int port = 0;
    int actions = 0;
};

TEST_F(Framing, EachHeadHasOneReadingOrIsRefused)
{
    const QByteArray h = "Host: " + host() + "\r\n" + auth();
    struct Case {
        const char* name;
        QByteArray raw;
        int status, answers, actions;
    };
    const Case cases[] = {
        {"plain", "GET /start HTTP/1.1\r\n" + h + "\r\n", 200, 2, 1},
        {"a zero Content-Length", "GET /start HTTP/1.1\r\n" + h + "Content-Length: 0\r\n\r\n", 200, 2, 1},
        // Two ways to find the end of a body: the page believes neither.
        {"Content-Length beside Transfer-Encoding",
         "GET /start HTTP/1.1\r\n" + h + "Content-Length: 0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400, 1, 0},
        {"Transfer-Encoding beside Content-Length",
         "GET /start HTTP/1.1\r\n" + h + "Transfer-Encoding: chunked\r\nContent-Length: 0\r\n\r\n0\r\n\r\n", 400, 1, 0},
        {"two Content-Lengths", "GET /start HTTP/1.1\r\n" + h + "Content-Length: 0\r\nContent-Length: 0\r\n\r\n", 400, 1,
         0},
        {"two different Content-Lengths",
         "GET /start HTTP/1.1\r\n" + h + "Content-Length: 0\r\nContent-Length: 5\r\n\r\nhello", 400, 1, 0},
        {"a listed Content-Length", "GET /start HTTP/1.1\r\n" + h + "Content-Length: 0, 0\r\n\r\n", 400, 1, 0},
        {"Content-Length +5", "GET /start HTTP/1.1\r\n" + h + "Content-Length: +5\r\n\r\nhello", 400, 1, 0},
        {"Content-Length -0", "GET /start HTTP/1.1\r\n" + h + "Content-Length: -0\r\n\r\n", 400, 1, 0},
        {"a transfer coding that does not end in chunked",
         "GET /start HTTP/1.1\r\n" + h + "Transfer-Encoding: chunked, gzip\r\n\r\n", 400, 1, 0},
        {"Transfer-Encoding in HTTP/1.0", "GET /start HTTP/1.0\r\n" + h + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         400, 1, 0},
        // A body the page does not read: refused, and what follows it is never taken for a request.
        {"a chunked body", "GET /start HTTP/1.1\r\n" + h + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 413, 1, 0},
        {"a body of 5 bytes", "GET /start HTTP/1.1\r\n" + h + "Content-Length: 5\r\n\r\nhello", 413, 1, 0},
        // Line ends and fields.
        {"a folded line", "GET /start HTTP/1.1\r\n" + h + "X-Note: one\r\n two\r\n\r\n", 400, 1, 0},
        {"bare LF line ends", "GET /start HTTP/1.1\nHost: " + host() + "\n" + auth().chopped(2) + "\n\n", 400, 1, 0},
        {"one bare LF", "GET /start HTTP/1.1\r\nHost: " + host() + "\n" + auth() + "\r\n", 400, 1, 0},
        {"a bare CR", "GET /start HTTP/1.1\r\n" + h + "X-Note: a\rb\r\n\r\n", 400, 1, 0},
        {"two Hosts", "GET /start HTTP/1.1\r\n" + h + "Host: " + host() + "\r\n\r\n", 400, 1, 0},
        {"Host :", "GET /start HTTP/1.1\r\nHost : " + host() + "\r\n" + auth() + "\r\n", 400, 1, 0},
        {"no Host", "GET /start HTTP/1.1\r\n" + auth() + "\r\n", 400, 1, 0},
        {"two passwords", "GET /start HTTP/1.1\r\n" + h + auth() + "\r\n", 400, 1, 0},
        // The request line.
        {"HTTP/0.9", "GET /start\r\n", 400, 1, 0},
        {"HTTP/1.2 is read as 1.1", "GET /start HTTP/1.2\r\n" + h + "\r\n", 200, 2, 1},
        {"HTTP/2.0", "GET /start HTTP/2.0\r\n" + h + "\r\n", 505, 1, 0},
        {"two blanks", "GET  /start HTTP/1.1\r\n" + h + "\r\n", 400, 1, 0},
        {"an absolute target", "GET http://" + host() + "/start HTTP/1.1\r\n" + h + "\r\n", 200, 2, 1},
        {"an absolute target names the host",
         "GET http://evil.example:" + QByteArray::number(port) + "/start HTTP/1.1\r\n" + h + "\r\n", 421, 1, 0},
        {"an absolute target of another scheme", "GET https://" + host() + "/start HTTP/1.1\r\n" + h + "\r\n", 421, 1, 0},
        {"an absolute target with a user", "GET http://u@" + host() + "/start HTTP/1.1\r\n" + h + "\r\n", 400, 1, 0},
        {"an encoded letter", "GET /st%61rt HTTP/1.1\r\n" + h + "\r\n", 200, 2, 1},
        {"an encoded slash", "GET /%2Fstart HTTP/1.1\r\n" + h + "\r\n", 200, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        actions = 0;
        const Outcome o = send(c.raw);
        EXPECT_EQ(o.status, c.status) << o.first.constData();
        EXPECT_EQ(o.answers, c.answers);
        EXPECT_EQ(actions, c.actions);
    }
}

} // namespace
