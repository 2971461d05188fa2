#pragma once

// One HTTP/1.1 connection of the web control page: it reads one request head at a time within its
// limits, hands it on, and sends the answer it is given, keeping the connection alive between requests
// where the request and the limits allow.

#include "HttpRequestParser.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <utility>

class QTcpSocket;

namespace webpanel
{

// What each connection is granted.
struct ConnectionLimits {
    std::chrono::milliseconds idle{60000};        // between requests of a kept-alive connection
    std::chrono::milliseconds requestTime{10000}; // from a request's first byte to its last
    int requestsPerConnection = 100;
    int headBytes = 16 * 1024; // request line and header block
};

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

class HttpConnection : public QObject
{
public:
    enum class Phase {
        Idle,     // between requests
        Reading,  // a request has begun
        Handling, // the request is with its handler; the answer comes later
        Closing,  // the last answer is out; what the client still sends is drained
        Closed,
    };

    // The connection takes the socket as its child. clock times its activity.
    HttpConnection(QTcpSocket* socket, const ConnectionLimits& limits, const QElapsedTimer& clock,
                   QObject* parent = nullptr);
    ~HttpConnection() override;

    void start();
    // Sends one answer; the connection stays open for the next request unless last, the request, or the
    // number of requests ends it. A HEAD request gets the headers alone.
    void answer(int status, const QByteArray& body, const HeaderList& extra = {}, bool last = false);
    // The error page with status, and the connection closes.
    void refuse(int status, const HeaderList& extra = {});
    // Closes at once, answered or not.
    void finish();

    Phase phase() const { return phase_; }
    qint64 lastActive() const { return lastActive_; }
    // Whether an answer other than a refusal has gone out on it.
    bool served() const { return served_; }
    const RequestHead& request() const { return request_; }
    const QHostAddress& peer() const { return peer_; }
    const QHostAddress& local() const { return local_; }

protected:
    // A whole, well-formed head is in request(): the handler answers now or later (phase Handling).
    virtual void handleRequest() = 0;
    // It has closed; the owner lets it go (deleteLater).
    virtual void closed() = 0;

private:
    void touch() { lastActive_ = clock_.elapsed(); }
    void enterIdle();
    void readSome();
    void startClosing();
    void written();
    void timedOut();

    QTcpSocket* socket_;
    ConnectionLimits limits_;
    const QElapsedTimer& clock_;
    QHostAddress peer_, local_;
    QTimer timer_;
    QByteArray buffer_;
    qsizetype scanned_ = 0; // bytes of the head in buffer_ already checked for an early fault
    RequestHead request_;
    Phase phase_ = Phase::Idle;
    int answers_ = 0;
    bool served_ = false;
    qint64 lastActive_ = 0;
    qint64 drained_ = 0;
    bool shut_ = false;
};

} // namespace webpanel
