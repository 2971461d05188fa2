#include "HttpConnection.h"

#include "platform/Guard.h"

#include <QPointer>
#include <QTcpSocket>

#include <sys/socket.h>

namespace webpanel
{

namespace
{

using namespace std::chrono_literals;

constexpr auto kLinger = 2s;                   // a closed connection's unread input is drained this long
constexpr qint64 kDrainBytes = 256 * 1024;     // and up to this much
constexpr qsizetype kWriteBacklog = 64 * 1024; // a client that does not read gets no further answers

} // namespace

HttpConnection::HttpConnection(QTcpSocket* socket, const ConnectionLimits& limits, const QElapsedTimer& clock,
                               QObject* parent)
    : QObject(parent), socket_(socket), limits_(limits), clock_(clock)
{
    socket_->setParent(this);
    // The page reads no more than one request head at a time, so neither does the socket.
    socket_->setReadBufferSize(limits_.headBytes + 4);
    peer_ = socket_->peerAddress();
    local_ = socket_->localAddress();
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer); // a coarse one may end a connection before its time
    connect(&timer_, &QTimer::timeout, this, [this] { platform::guard([this] { timedOut(); }); });
    connect(socket_, &QTcpSocket::readyRead, this, [this] { platform::guard([this] { readSome(); }); });
    connect(socket_, &QTcpSocket::bytesWritten, this, [this] { platform::guard([this] { written(); }); });
    connect(socket_, &QTcpSocket::disconnected, this, [this] { platform::guard([this] { finish(); }); });
}

HttpConnection::~HttpConnection()
{
    QObject::disconnect(socket_, nullptr, this, nullptr);
}

void HttpConnection::start()
{
    enterIdle();
    if (socket_->bytesAvailable() > 0)
        readSome();
}

void HttpConnection::finish()
{
    if (phase_ == Phase::Closed)
        return;
    phase_ = Phase::Closed;
    timer_.stop();
    socket_->abort();
    closed();
}

void HttpConnection::enterIdle()
{
    phase_ = Phase::Idle;
    touch();
    timer_.start(limits_.idle);
}

void HttpConnection::readSome()
{
    if (phase_ == Phase::Closing) {
        // Drained, never kept; a client that goes on sending is cut off.
        drained_ += socket_->readAll().size();
        if (drained_ > kDrainBytes)
            finish();
        return;
    }
    while (phase_ == Phase::Idle || phase_ == Phase::Reading) {
        // A client that sends requests and never reads the answers gets no more of them.
        if (socket_->bytesToWrite() > kWriteBacklog)
            return;
        // Only what has come: a read of the whole room would keep that much for every connection.
        const qsizetype room = std::min<qint64>(limits_.headBytes + 4 - buffer_.size(), socket_->bytesAvailable());
        if (room > 0)
            buffer_ += socket_->read(room);
        if (phase_ == Phase::Idle) {
            // Blank lines before a request are allowed.
            qsizetype skip = 0;
            while (skip < buffer_.size() && (buffer_.at(skip) == '\r' || buffer_.at(skip) == '\n'))
                ++skip;
            buffer_.remove(0, skip);
            if (buffer_.isEmpty())
                return;
            phase_ = Phase::Reading;
            request_ = RequestHead();
            scanned_ = 0;
            touch();
            timer_.start(limits_.requestTime);
        }
        const qsizetype end = buffer_.indexOf("\r\n\r\n", std::max<qsizetype>(0, scanned_ - 3));
        const qsizetype headEnd = end < 0 ? buffer_.size() : end + 4;
        if (const int fault = earlyFault(QByteArrayView(buffer_).first(headEnd), scanned_))
            return refuse(fault);
        scanned_ = headEnd;
        if (end < 0 || end + 4 > limits_.headBytes) {
            if (end >= 0 || buffer_.size() > limits_.headBytes)
                refuse(431);
            return;
        }
        const QByteArray head = buffer_.left(end);
        buffer_.remove(0, end + 4);
        timer_.stop();
        touch();
        if (const int status = parseRequestHead(head, request_))
            return refuse(status);
        phase_ = Phase::Handling;
        handleRequest();
    }
}

void HttpConnection::refuse(int status, const HeaderList& extra)
{
    answer(status, errorPage(status), extra, true);
}

void HttpConnection::answer(int status, const QByteArray& body, const HeaderList& extra, bool last)
{
    if (phase_ == Phase::Closed || phase_ == Phase::Closing)
        return;
    ++answers_;
    served_ = served_ || status < 400;
    const bool close = last || !request_.keepAlive || answers_ >= limits_.requestsPerConnection;
    // The write may report its progress at once, and nothing behind a last answer may be read then.
    if (close)
        phase_ = Phase::Closing;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonOf(status) +
                     "\r\nContent-Type: text/html; charset=utf-8\r\n";
    for (const auto& [name, value] : extra)
        out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (close)
        out += "Connection: close\r\n";
    out += "\r\n";
    if (request_.method != "HEAD")
        out += body;
    socket_->write(out);
    socket_->flush();
    if (phase_ == Phase::Closed)
        return; // the client went while it was written
    if (close)
        return startClosing();
    enterIdle();
    // A request that came behind this one is handled from the event loop, not from inside an action's
    // answer.
    if (!buffer_.isEmpty() || socket_->bytesAvailable() > 0) {
        QPointer<HttpConnection> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                platform::guard([&] { self->readSome(); });
        });
    }
}

// The client may still be sending (a body, a long header): closing with its bytes unread would reset the
// connection and could lose the answer. The write side is shut once the answer is out, and what comes
// meanwhile is read and dropped for a short while.
void HttpConnection::startClosing()
{
    phase_ = Phase::Closing;
    buffer_.clear();
    touch();
    timer_.start(kLinger);
    written();
    if (phase_ == Phase::Closing)
        readSome();
}

void HttpConnection::written()
{
    if (phase_ == Phase::Closing) {
        if (socket_->bytesToWrite() == 0 && !shut_) {
            shut_ = true;
            ::shutdown(static_cast<int>(socket_->socketDescriptor()), SHUT_WR);
        }
        return;
    }
    if ((phase_ == Phase::Idle || phase_ == Phase::Reading) && socket_->bytesToWrite() <= kWriteBacklog &&
        (socket_->bytesAvailable() > 0 || !buffer_.isEmpty()))
        readSome();
}

void HttpConnection::timedOut()
{
    if (phase_ == Phase::Reading)
        return refuse(408);
    finish(); // idle for too long, or done draining
}

} // namespace webpanel
