#include "HttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace logpeek_e2e
{

namespace
{

using Clock = std::chrono::steady_clock;

Response parse(const std::string& raw)
{
    Response r;
    const std::size_t end = raw.find("\r\n\r\n");
    if (end == std::string::npos)
        return r;
    r.head = raw.substr(0, end + 2);
    r.body = raw.substr(end + 4);
    const std::size_t space = r.head.find(' ');
    if (space != std::string::npos)
        r.status = std::atoi(r.head.c_str() + space + 1);
    return r;
}

bool sendAll(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::string requestText(const std::string& method, const std::string& target, const std::string& version)
{
    std::string text = method + " " + target + " " + version + "\r\nHost: 127.0.0.1\r\n";
    if (method == "POST")
        text += "Content-Length: 0\r\n";
    return text + "\r\n";
}

} // namespace

std::string percentEncoded(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        char code[4];
        std::snprintf(code, sizeof code, "%%%02X", c);
        out += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(code);
    }
    return out;
}

std::string Response::header(const std::string& name) const
{
    std::size_t at = head.find("\r\n");
    while (at != std::string::npos && at + 2 < head.size()) {
        const std::size_t lineEnd = head.find("\r\n", at + 2);
        const std::string line = head.substr(at + 2, lineEnd - at - 2);
        const std::size_t colon = line.find(':');
        if (colon == name.size() && strncasecmp(line.c_str(), name.c_str(), colon) == 0) {
            std::size_t value = colon + 1;
            while (value < line.size() && line[value] == ' ')
                ++value;
            return line.substr(value);
        }
        at = lineEnd;
    }
    return {};
}

bool Response::hasHeader(const std::string& name) const
{
    return head.find("\r\n" + name + ":") != std::string::npos;
}

int connectTo(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

Response request(int port, const std::string& method, const std::string& target, std::chrono::milliseconds timeout)
{
    StreamClient client(port, target, method);
    if (!client.waitForEnd(timeout))
        return Response{};
    return client.response();
}

StreamClient::StreamClient(int port, const std::string& target, const std::string& method, const std::string& version)
{
    fd_ = connectTo(port);
    if (fd_ >= 0 && !sendAll(fd_, requestText(method, target, version)))
        close();
}

StreamClient::~StreamClient()
{
    close();
}

void StreamClient::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool StreamClient::readSome(std::chrono::milliseconds timeout)
{
    if (fd_ < 0 || closedByServer_)
        return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
        return false;
    char buffer[65536];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
        closedByServer_ = true;
        return false;
    }
    raw_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

bool StreamClient::waitForBody(std::size_t size, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const std::size_t end = raw_.find("\r\n\r\n");
        if (end != std::string::npos && raw_.size() - end - 4 >= size)
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !readSome(left))
            return false;
    }
}

bool StreamClient::waitForEnd(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (!closedByServer_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || fd_ < 0)
            return false;
        readSome(left);
    }
    return true;
}

void StreamClient::drain(std::chrono::milliseconds time)
{
    const auto deadline = Clock::now() + time;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return;
        readSome(left);
        if (closedByServer_ || fd_ < 0)
            return;
    }
}

Response StreamClient::response() const
{
    return parse(raw_);
}

} // namespace logpeek_e2e
