#pragma once

// Plain HTTP/1.0 over a socket to 127.0.0.1: the response ends when the server closes, so a body is
// exactly what the module wrote, and a stream arrives as it is flushed. An HTTP/1.1 request (kept
// alive, its body chunked) shows how an answer ended.

#include <chrono>
#include <string>

namespace logpeek_e2e
{

struct Response {
    int status = 0;
    std::string head; // status line and headers
    std::string body;
    // The value of the first header called `name` (case-blind), or "" when there is none.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
};

// `text` as a query value: every byte but letters and digits percent-encoded, as a form does.
std::string percentEncoded(const std::string& text);

// A connected socket, or -1.
int connectTo(int port);

// One request; status 0 when the server did not answer within the time.
Response request(int port, const std::string& method, const std::string& target,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A request whose answer is read bit by bit while it lasts (a stream).
class StreamClient
{
public:
    StreamClient(int port, const std::string& target, const std::string& method = "GET",
                 const std::string& version = "HTTP/1.0");
    ~StreamClient();
    StreamClient(const StreamClient&) = delete;
    StreamClient& operator=(const StreamClient&) = delete;

    // Reads until the headers have arrived and the body holds `size` bytes or more; false on time-out
    // or when the server closed first.
    bool waitForBody(std::size_t size, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    bool waitForHeaders(std::chrono::milliseconds timeout = std::chrono::seconds(5)) { return waitForBody(0, timeout); }
    // Reads until the server closes; false on time-out.
    bool waitForEnd(std::chrono::milliseconds timeout);
    // Reads what arrives within `time` (to show that nothing more comes).
    void drain(std::chrono::milliseconds time);
    Response response() const;
    void close();

private:
    bool readSome(std::chrono::milliseconds timeout);

    int fd_ = -1;
    bool closedByServer_ = false;
    std::string raw_;
};

} // namespace logpeek_e2e
