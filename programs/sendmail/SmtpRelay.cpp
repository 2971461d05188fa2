/*
 * Delivers a message by running msmtp as a child process, and holds short conversations of its own
 * for what must be settled around that: a POP3 login and a probe for STARTTLS. Both use a
 * non-blocking socket with buffered line reading. The argument builder and the runner depend on
 * each other: the password never enters the argument list, which instead tells msmtp to read
 * descriptor 3, and the runner puts a pipe with the password there. Functions that return a string
 * report success as an empty one and failure as text.
 */
#include "SmtpRelay.h"

#include "RelayConfig.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace sendmail
{

namespace
{

// This limits one wait, not a whole conversation: each poll starts the count anew.
constexpr int kTimeoutMs = 30000;

// A line-based conversation on one TCP connection, every wait bounded by kTimeoutMs.
class Conversation
{
public:
    ~Conversation()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    std::string connect(const std::string& host, const std::string& port)
    {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
        if (rc != 0)
            return "cannot find " + host + ": " + ::gai_strerror(rc);
        std::string why = "cannot connect to " + host + " port " + port;
        for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
            // The socket is non-blocking so that connecting, too, can be bounded by poll; a
            // blocking connect would wait as long as the system likes.
            fd_ = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
            if (fd_ < 0)
                continue;
            if (::connect(fd_, a->ai_addr, a->ai_addrlen) == 0 || (errno == EINPROGRESS && waitConnected())) {
                ::freeaddrinfo(found);
                return {};
            }
            // Each address that fails overwrites the reason, so the caller learns about the last
            // one tried. errno is read before close can change it; waitConnected leaves its own
            // result there for this line.
            why = "cannot connect to " + host + " port " + port + ": " + std::strerror(errno);
            ::close(fd_);
            fd_ = -1;
        }
        ::freeaddrinfo(found);
        return why;
    }

    bool send(const std::string& text)
    {
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                pollfd p{fd_, POLLOUT, 0};
                // An interrupted send is retried at once, while a full socket buffer first waits
                // for room.
                if (errno == EAGAIN && ::poll(&p, 1, kTimeoutMs) <= 0)
                    return false;
                continue;
            }
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // One line without its CR LF; false on time-out, end or error.
    bool line(std::string* out)
    {
        for (;;) {
            const size_t nl = buf_.find('\n');
            if (nl != std::string::npos) {
                *out = buf_.substr(0, nl);
                if (!out->empty() && out->back() == '\r')
                    out->pop_back();
                buf_.erase(0, nl + 1);
                return true;
            }
            // A peer that sends no newline cannot make the buffer grow without end: once more than
            // 65536 bytes are held without one, the conversation fails.
            if (buf_.size() > 65536)
                return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, kTimeoutMs) <= 0)
                return false;
            char chunk[4096];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0)
                return false;
            buf_.append(chunk, static_cast<size_t>(n));
        }
    }

    // An SMTP reply, all its lines ("250-…" up to "250 …").
    bool smtpReply(std::vector<std::string>* lines)
    {
        // Cleared first, so after a failure the list holds just the lines of this reply that did
        // arrive, possibly none, and not those of an earlier reply.
        lines->clear();
        std::string l;
        while (line(&l)) {
            lines->push_back(l);
            // The fourth character decides: "250-SIZE" announces more lines, "250 HELP" is the
            // last one. A line too short to have a fourth character also ends the reply.
            if (l.size() < 4 || l[3] != '-')
                return true;
        }
        return false;
    }

private:
    bool waitConnected()
    {
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, kTimeoutMs) <= 0) {
            errno = ETIMEDOUT;
            return false;
        }
        // Writability only says that the attempt has ended. SO_ERROR tells how, and copying it to
        // errno lets connect() report it like an immediate failure.
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
        errno = err;
        return err == 0;
    }

    int fd_ = -1;
    // Bytes received but not yet returned as a line. One recv may bring several lines, so the rest
    // must stay here for the next call.
    std::string buf_;
};

// "host" or "host:port"; an IPv6 address in brackets keeps its colons.
void splitHostPort(const std::string& text, const std::string& defaultPort, std::string* host, std::string* port)
{
    *host = text;
    *port = defaultPort;
    // The first and the last colon being the same means there is exactly one: "mail:2110" splits
    // into "mail" and "2110". A bare "::1" has more, so it stays whole and takes the default port.
    const size_t colon = text.rfind(':');
    if (colon != std::string::npos && text.find(':') == colon) {
        *host = text.substr(0, colon);
        *port = text.substr(colon + 1);
    } else if (!text.empty() && text[0] == '[' && text.find("]:") != std::string::npos) {
        *host = text.substr(1, text.find("]:") - 1);
        *port = text.substr(text.find("]:") + 2);
    }
}

std::string printable(const std::string& s)
{
    std::string out;
    // Server and msmtp output ends up inside one-line error texts, so control characters become
    // spaces before the ends are trimmed.
    for (const char c : s)
        out += static_cast<unsigned char>(c) < ' ' ? ' ' : c;
    return trimmed(out);
}

bool popOk(Conversation& c, std::string* reply)
{
    return c.line(reply) && reply->rfind("+OK", 0) == 0;
}

} // namespace

bool isLoopback(const std::string& host)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return false;
    // True only if every address the name resolves to is a loopback one; a single outside address,
    // or one of another family, makes it false. For IPv4 the whole 127.x.x.x range counts, as the
    // first byte alone is compared.
    bool loopback = found != nullptr;
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (a->ai_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
            loopback = loopback && (ntohl(in->sin_addr.s_addr) >> 24) == 127;
        } else if (a->ai_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
            loopback = loopback && IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
        } else {
            loopback = false;
        }
    }
    ::freeaddrinfo(found);
    return loopback;
}

std::vector<std::string> msmtpArguments(const SmtpSettings& s, const Envelope& e, bool tlsOffered)
{
    std::vector<std::string> a = {
        // No user or system file takes part: the relay's settings are the whole configuration.
        "--file=/dev/null",
        "--host=" + s.server,
        "--port=" + (s.port.empty() ? std::string("25") : s.port),
        "--timeout=60",
    };
    if (!s.hostname.empty())
        a.push_back("--domain=" + s.hostname);
    // "auto" follows what the server offers: encrypted when tlsOffered is true, in the clear when
    // it is not. "tls" and "ssl" ignore tlsOffered and do not fall back. Any other word yields an
    // empty argument list, which a caller has to treat as a refusal.
    const bool plain = s.ssl == "none" || (s.ssl == "auto" && !tlsOffered);
    if (plain)
        a.insert(a.end(), {"--tls=off"});
    else if (s.ssl == "auto" || s.ssl == "tls")
        a.insert(a.end(), {"--tls=on", "--tls-starttls=on"});
    else if (s.ssl == "ssl")
        a.insert(a.end(), {"--tls=on", "--tls-starttls=off"});
    else
        return {};
    if (s.user.empty())
        a.push_back("--auth=off");
    else
        // Without encryption msmtp offers the password only in a challenge method; in the clear it goes
        // only to a server on this machine, where no network carries it.
        a.insert(a.end(), {plain && isLoopback(s.server) ? "--auth=plain" : "--auth=on", "--user=" + s.user,
                           "--passwordeval=cat <&3"});

    // The envelope sender is chosen by rank: the forced one, which also replaces the From header,
    // then the caller's, then the message's own From field, then the login name if it looks like
    // an address, and last "sendmail@" with the configured hostname.
    if (!s.forceSender.empty())
        a.insert(a.end(), {"--from=" + s.forceSender, "--set-from-header=on"});
    else if (!e.sender.empty())
        a.push_back("--from=" + e.sender);
    else if (e.fromField)
        a.push_back("--read-envelope-from");
    else
        a.push_back("--from=" + (s.user.find('@') != std::string::npos ? s.user : "sendmail@" + s.hostname));

    // A forced recipient replaces all others: neither the envelope's list nor the header's
    // recipients are passed on.
    if (!s.forceRecipient.empty()) {
        a.insert(a.end(), {"--", s.forceRecipient});
        return a;
    }
    if (e.headerRecipients)
        a.push_back("--read-recipients");
    // Ends the options, so a recipient that begins with "-" is taken as an address and not as a
    // switch.
    a.push_back("--");
    a.insert(a.end(), e.recipients.begin(), e.recipients.end());
    return a;
}

std::string popBeforeSmtp(const SmtpSettings& s)
{
    // Both values are pasted into one-line commands; a line break inside would end the command
    // early and make the server read the remainder as another one.
    for (const std::string* v : {&s.pop3User, &s.pop3Password})
        if (v->find_first_of("\r\n") != std::string::npos)
            return "the POP3 login holds a line break";
    std::string host, port;
    splitHostPort(s.pop3Server, "110", &host, &port);
    Conversation c;
    std::string why = c.connect(host, port);
    if (!why.empty())
        return "POP3: " + why;
    std::string reply;
    if (!popOk(c, &reply))
        return "POP3 server " + host + " did not greet: " + printable(reply);
    if (!c.send("USER " + s.pop3User + "\r\n") || !popOk(c, &reply))
        return "POP3 server " + host + " refused the user: " + printable(reply);
    if (!c.send("PASS " + s.pop3Password + "\r\n") || !popOk(c, &reply))
        return "POP3 server " + host + " refused the login: " + printable(reply);
    // The login has already been accepted, so the outcome of the farewell is ignored and cannot
    // turn success into failure.
    c.send("QUIT\r\n");
    c.line(&reply);
    return {};
}

std::string probeStartTls(const SmtpSettings& s, bool* startTls)
{
    *startTls = false;
    const std::string port = s.port.empty() ? std::string("25") : s.port;
    Conversation c;
    std::string why = c.connect(s.server, port);
    if (!why.empty())
        return why;
    std::vector<std::string> lines;
    // The greeting must be read before EHLO is sent, because SMTP lets the server speak first. The
    // code is checked on the last line of the reply.
    if (!c.smtpReply(&lines) || lines.empty() || lines.back().rfind("220", 0) != 0)
        return "SMTP server " + s.server + " did not greet" +
               (lines.empty() ? std::string() : ": " + printable(lines.back()));
    const std::string me = s.hostname.empty() ? std::string("localhost") : s.hostname;
    if (!c.send("EHLO " + me + "\r\n") || !c.smtpReply(&lines) || lines.empty() || lines.back().rfind("250", 0) != 0)
        return "SMTP server " + s.server + " refused EHLO" +
               (lines.empty() ? std::string() : ": " + printable(lines.back()));
    // Text after the code and its separator is compared whole: "250-STARTTLS" leaves "starttls"
    // after lowering. The size test keeps substr within the line and skips bare codes.
    for (const std::string& l : lines)
        if (l.size() > 4 && lowerCase(trimmed(l.substr(4))) == "starttls")
            *startTls = true;
    c.send("QUIT\r\n");
    c.smtpReply(&lines);
    return {};
}

std::string runMsmtp(const std::string& msmtp, const std::vector<std::string>& args, const std::string& password,
                     const std::string& message)
{
    // Index 0 is the reading end, index 1 the writing end. msmtp reads from in and pw and writes
    // to out; this process holds the opposite ends. All are close-on-exec, so the child keeps just
    // the copies made for it below.
    int in[2], out[2], pw[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return std::string("cannot start msmtp: ") + std::strerror(errno);
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return std::string("cannot start msmtp: ") + std::strerror(errno);
    }
    if (::pipe2(pw, O_CLOEXEC) != 0) {
        for (int fd : {in[0], in[1], out[0], out[1]})
            ::close(fd);
        return std::string("cannot start msmtp: ") + std::strerror(errno);
    }
    // The password waits in the pipe for the one read of --passwordeval; a pipe holds far more than any
    // password, so this write does not block.
    const bool pwWritten =
        password.size() < 4096 && ::write(pw[1], password.data(), password.size()) == ssize_t(password.size());
    ::close(pw[1]);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    // Standard error shares the pipe with standard output, so msmtp's complaints are collected in
    // the order they were written.
    posix_spawn_file_actions_adddup2(&fa, out[1], 2);
    posix_spawn_file_actions_adddup2(&fa, pw[0], 3);
    std::vector<char*> argv;
    std::string name = "msmtp";
    argv.push_back(name.data());
    // argv needs writable strings, which the caller's const list cannot give. The copies must
    // outlive the spawn call, and the vector must not change once pointers into it are taken.
    std::vector<std::string> copy = args;
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number itself instead of setting errno, so rc feeds strerror
    // directly. A password that did not fit or was not fully written takes the same failure path
    // as EINVAL, without starting anything.
    const int rc = pwWritten ? ::posix_spawn(&pid, msmtp.c_str(), &fa, nullptr, argv.data(), environ) : EINVAL;
    // From here the child's pipe ends are given up whether or not it started. Keeping out[1] open
    // would stop the loop below from ever seeing the end of the output.
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    ::close(pw[0]);
    if (rc != 0) {
        ::close(in[1]);
        ::close(out[0]);
        return "cannot start " + msmtp + ": " + std::strerror(rc);
    }

    // The message goes in while msmtp's words come out, so neither side waits on a full pipe.
    ::fcntl(in[1], F_SETFL, O_NONBLOCK);
    std::string said;
    size_t sent = 0;
    int inFd = in[1];
    // With nothing to send, closing at once gives msmtp its end of input.
    if (message.empty()) {
        ::close(inFd);
        inFd = -1;
    }
    for (;;) {
        pollfd p[2] = {{out[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
        // The wait has no time limit; the loop normally ends when the output pipe reports its end.
        // Once the input is closed, only the first entry is polled.
        if (::poll(p, inFd >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (inFd >= 0 && (p[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = ::write(inFd, message.data() + sent, message.size() - sent);
            if (n > 0)
                sent += static_cast<size_t>(n);
            // Closing after the last byte tells msmtp that the message is complete. A real write
            // error closes the input too, but reading goes on, so that msmtp's explanation is
            // still collected. EAGAIN and EINTR just mean another round.
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || sent == message.size()) {
                ::close(inFd);
                inFd = -1;
            }
        }
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char chunk[4096];
            const ssize_t n = ::read(out[0], chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            // Output beyond the limit is still read but dropped, since msmtp would block on a full
            // pipe otherwise. The test comes before the append, so said can reach 8191 + 4096 =
            // 12287 bytes.
            if (said.size() < 8192)
                said.append(chunk, static_cast<size_t>(n));
        }
    }
    if (inFd >= 0)
        ::close(inFd);
    ::close(out[0]);
    int status = 0;
    // Waiting also reaps the child, so that no zombie process remains; a signal merely restarts
    // the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return {};
    std::string cause = WIFEXITED(status) ? "msmtp ended with status " + std::to_string(WEXITSTATUS(status))
                                          : "msmtp ended by signal " + std::to_string(WTERMSIG(status));
    std::string words;
    size_t at = 0;
    // The output lines are joined into one: "msmtp: a" and "msmtp: b" with exit status 75 end up
    // as "msmtp ended with status 75: a; b". Blank lines are left out.
    while (at < said.size()) {
        size_t end = said.find('\n', at);
        if (end == std::string::npos)
            end = said.size();
        std::string l = printable(said.substr(at, end - at));
        at = end + 1;
        if (l.rfind("msmtp: ", 0) == 0)
            l.erase(0, 7);
        if (!l.empty())
            words += (words.empty() ? "" : "; ") + l;
    }
    return words.empty() ? cause : cause + ": " + words;
}

} // namespace sendmail
