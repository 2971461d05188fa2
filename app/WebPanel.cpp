#include "WebPanel.h"

#include "core/Globals.h"
#include "core/Profiles.h"
#include "core/Text.h"
#include "general.h"
#include "platform/Guard.h"

#include "core/Log.h"
#include "core/WebCredential.h"

#include <QNetworkInterface>
#include <QScopeGuard>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace webpanel
{

namespace
{

QString stateText(int state, const TextOf& text)
{
    const char* color = state == 0 ? "red" : state == 2 ? "green" : "blue";
    const char* key = state == 0 ? "sv244" : state == 2 ? "sv245" : "sv246";
    return QStringLiteral("<span style=\"color: %1; font-family:Verdana;font-size:13px;font-weight: bold\">")
               .arg(QLatin1String(color)) +
           text(QLatin1String(key)) + QStringLiteral("</span>");
}

// The hint is plain text (it names the profile): its markup characters are shown, not obeyed.
QString hintHtml(const QString& hint)
{
    QString html = hint.toHtmlEscaped();
    html.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return html;
}

// host[:port] of an http address, lower case, the port always written.
QString siteOf(const QString& url)
{
    const QUrl u(url, QUrl::StrictMode);
    if (!u.isValid() || u.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0 || u.host().isEmpty())
        return QString();
    return u.host().toLower() + QLatin1Char(':') + QString::number(u.port(80));
}

} // namespace

QString statusPage(const PageState& s, const TextOf& text)
{
    const QString state = stateText(s.serverState, text);
    QString page =
        QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"><title>") +
        text(QStringLiteral("sv242")) +
        QStringLiteral(" Tavrix</title><style type=\"text/css\">html,body {margin: 0; padding: 0; border: 0;} body "
                       "{padding: 34px;} .ramka {border:1px solid #ABD8F0; background:#f3faff;width: 450px;}.hed_ramka"
                       "{background:#E3F5FF; padding:5px;border-bottom:1px solid #ABD8F0;font-weight:bold; "
                       "font-size:13px;font-family:Verdana;color:#3D6276;text-shadow:1px 1px 0px #fff;}.text "
                       "{padding:8px; font-family:Verdana;font-size:13px; color: #333;}</style></head><body>");
    page += QStringLiteral("<div style=\"width: 450px;\"><div class=\"ramka\"><div align=left class=\"hed_ramka\">") +
            text(QStringLiteral("sv242")) + QStringLiteral(" Tavrix</div>");
    page += QStringLiteral("<div class=\"text\" align=left>") + hintHtml(s.trayHint) + QStringLiteral("<br>") +
            text(QStringLiteral("sv247")) + QStringLiteral(": ") + QString::number(s.siteCount) +
            QStringLiteral("<br>") + text(QStringLiteral("sv248")) + QStringLiteral(": ") + state +
            QStringLiteral("</div></div>");
    const QString block = QStringLiteral(
        "<div align=left style=\"margin-top: 16px; color: #333; font-family:Verdana;font-size:13px; width: 450px;\">");
    if (s.profiles.size() > 1) {
        page += block + text(QStringLiteral("sv129")).trimmed() +
                QStringLiteral(": <select onChange=\"location='/'+this.value\">");
        for (const QString& name : s.profiles)
            page += QStringLiteral("<option value=\"") + core::Md5Hex(name).toLower() +
                    (name == s.profileName ? QStringLiteral("\" selected>") : QStringLiteral("\">")) +
                    name.toHtmlEscaped() + QStringLiteral("</option>");
        page += QStringLiteral("</select></div>");
    }
    const QString font = QStringLiteral("font-family:Verdana;font-size:12px; color: #333;\">");
    const QString disabledRight =
        QStringLiteral("\" disabled=\"disabled\" style=\"padding: 4px; margin-left: 20px;") + font;
    page += block;
    page += QStringLiteral("<input type=button value=\"") + text(QStringLiteral("sv1")).trimmed() +
            (s.serverState == 0 ? QStringLiteral("\" onClick=\"location='/start'\" style=\"padding: 4px; ") + font
                                : QStringLiteral("\" disabled=\"disabled\" style=\"padding: 4px; ") + font);
    page += QStringLiteral("<input type=button value=\"") + text(QStringLiteral("sv2")).trimmed() +
            (s.serverState == 2
                 ? QStringLiteral("\" onClick=\"location='/restart'\" style=\"margin-left: 20px; padding: 4px; ") + font
                 : disabledRight);
    page += QStringLiteral("<input type=button value=\"") + text(QStringLiteral("sv3")).trimmed() +
            (s.serverState == 2
                 ? QStringLiteral("\" onClick=\"location='/stop'\" style=\"padding: 4px; margin-left: 20px;") + font
                 : disabledRight);
    page += QStringLiteral("</div><div align=left style=\"margin-top: 16px; color: grey; "
                           "font-family:Verdana;font-size:11px; width: 450px;\">") +
            text(QStringLiteral("sv249")) + QStringLiteral("</div></div></body></html>");
    return page;
}

QByteArray actionBody()
{
    return QByteArrayLiteral(
        "<html><body><script type=\"text/javascript\">document.location.href=\"/\";</script></body></html>");
}

QString profilePath(const QString& profileName)
{
    return QLatin1Char('/') + core::Md5Hex(profileName).toLower();
}

bool isCrossSite(const QByteArray& origin, const QByteArray& referer, const QByteArray& host,
                 const QByteArray& fetchSite)
{
    const QByteArray fetch = fetchSite.trimmed().toLower();
    if (!fetch.isEmpty() && fetch != "same-origin" && fetch != "none")
        return true;
    const QString own = siteOf(QStringLiteral("http://") + QString::fromLatin1(host));
    for (const QByteArray& named : {origin, referer}) {
        if (named.isEmpty())
            continue;
        const QString site = siteOf(QString::fromLatin1(named));
        if (site.isEmpty() || own.isEmpty() || site != own)
            return true;
    }
    return false;
}

QHostAddress listenAddress(const QString& password, const QString& defaultWord)
{
    return password.isEmpty() || password == defaultWord ? QHostAddress(QHostAddress::LocalHost)
                                                         : QHostAddress(QHostAddress::AnyIPv4);
}

bool parseBasic(const QByteArray& header, QString& user, QString& password)
{
    const QByteArray h = header.trimmed();
    const int blank = h.indexOf(' ');
    if (blank <= 0 || h.left(blank).toLower() != "basic")
        return false;
    const auto decoded = QByteArray::fromBase64Encoding(
        h.mid(blank + 1).trimmed(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    const QByteArray pair = decoded.decoded;
    const qsizetype colon = pair.indexOf(':');
    if (colon < 0)
        return false;
    user = QString::fromUtf8(pair.left(colon));
    password = QString::fromUtf8(pair.mid(colon + 1));
    return true;
}

} // namespace webpanel

namespace
{

using namespace std::chrono_literals;

// Equal texts take the same time to compare whatever their first difference.
bool sameSecret(const QString& a, const QString& b)
{
    const QByteArray x = a.toUtf8(), y = b.toUtf8();
    unsigned char diff = x.size() == y.size() ? 0 : 1;
    for (qsizetype i = 0; i < x.size(); ++i)
        diff |= static_cast<unsigned char>(x.at(i) ^ (i < y.size() ? y.at(i) : 0));
    return diff == 0;
}

// What the page reads of a request. Nothing else of it is kept.
struct Request {
    QByteArray method, path, host, origin, referer, fetchSite, authorization;
    bool hasHost = false, hasAuthorization = false;
    bool keepAlive = true;
    bool body = false; // it announces a body, which the page never reads
};

bool isToken(const QByteArray& s)
{
    if (s.isEmpty())
        return false;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 32 || c >= 127 || std::strchr("()<>@,;:\\\"/[]?={}", c) != nullptr)
            return false;
    }
    return true;
}

bool allDigits(const QByteArray& s)
{
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The request line and header block (without the blank line that ends it). False for anything that is
// not a well-formed HTTP/1.x request, and for a header the page reads that comes twice: which of two
// Hosts or passwords counts is a guess the page does not make.
bool parseHead(const QByteArray& head, Request& r)
{
    const QList<QByteArray> lines = head.split('\n');
    int n = 0;
    for (QByteArray line : lines) {
        if (!line.endsWith('\r') && n + 1 < lines.size())
            return false;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.contains('\r') || line.contains('\0'))
            return false;
        if (n++ == 0) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() != 3 || !isToken(parts[0]) || !parts[1].startsWith('/'))
                return false;
            if (parts[2] == "HTTP/1.0")
                r.keepAlive = false;
            else if (parts[2] != "HTTP/1.1")
                return false;
            r.method = parts[0];
            const qsizetype end = parts[1].indexOf('?');
            r.path = QByteArray::fromPercentEncoding(end < 0 ? parts[1] : parts[1].left(end));
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !isToken(line.left(colon)))
            return false; // a folded line starts with a blank, which is no header name
        const QByteArray name = line.left(colon).toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        const auto once = [&](QByteArray& into, bool* seen = nullptr) {
            if ((seen != nullptr && *seen) || (seen == nullptr && !into.isNull()))
                return false;
            into = value.isNull() ? QByteArray("") : value;
            if (seen != nullptr)
                *seen = true;
            return true;
        };
        bool ok = true;
        if (name == "host")
            ok = once(r.host, &r.hasHost);
        else if (name == "authorization")
            ok = once(r.authorization, &r.hasAuthorization);
        else if (name == "origin")
            ok = once(r.origin);
        else if (name == "referer")
            ok = once(r.referer);
        else if (name == "sec-fetch-site")
            ok = once(r.fetchSite);
        else if (name == "content-length") {
            if (!allDigits(value))
                return false;
            r.body = r.body || value.toULongLong() != 0 || value.size() > 18;
        } else if (name == "transfer-encoding")
            r.body = true;
        else if (name == "connection") {
            for (const QByteArray& option : value.toLower().split(','))
                if (option.trimmed() == "close")
                    r.keepAlive = false;
        }
        if (!ok)
            return false;
    }
    return n > 0;
}

QByteArray reasonOf(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 408:
        return "Request Timeout";
    case 413:
        return "Content Too Large";
    case 421:
        return "Misdirected Request";
    case 431:
        return "Request Header Fields Too Large";
    default:
        return "Error";
    }
}

QByteArray errorPage(int status)
{
    const QByteArray title = QByteArray::number(status) + ' ' + reasonOf(status);
    return "<html><head><title>" + title + "</title></head><body><h1>" + title + "</h1></body></html>";
}

constexpr auto kLinger = 2s;                   // a closed connection's unread input is drained this long
constexpr qint64 kDrainBytes = 256 * 1024;     // and up to this much
constexpr qsizetype kWriteBacklog = 64 * 1024; // a client that does not read gets no further answers
constexpr int kPenaltyAddresses = 4096;
constexpr qint64 kPenaltyMemoryMs = 15 * 60 * 1000; // failures older than this are forgotten

} // namespace

// One client connection: it reads one request at a time, within the limits, and answers it.
class TWebPanel::Connection : public QObject
{
public:
    enum class Phase {
        Idle,     // between requests
        Reading,  // a request has begun
        Checking, // its credentials wait for their turn (its address failed before)
        Acting,   // its action runs; the answer goes out when it has ended
        Closing,  // the last answer is out; what the client still sends is drained
        Closed,
    };

    Connection(TWebPanel& panel, QTcpSocket* socket) : QObject(&panel), panel_(panel), socket_(socket)
    {
        socket_->setParent(this);
        // The page reads no more than one request head at a time, so neither does the socket.
        socket_->setReadBufferSize(panel_.limits_.headBytes + 4);
        peer = socket_->peerAddress();
        local_ = socket_->localAddress();
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer); // a coarse one may end a connection before its time
        connect(&timer_, &QTimer::timeout, this, [this] { platform::guard([this] { timedOut(); }); });
        connect(socket_, &QTcpSocket::readyRead, this, [this] { platform::guard([this] { readSome(); }); });
        connect(socket_, &QTcpSocket::bytesWritten, this, [this] { platform::guard([this] { written(); }); });
        connect(socket_, &QTcpSocket::disconnected, this, [this] { finish(); });
    }
    ~Connection() override { QObject::disconnect(socket_, nullptr, this, nullptr); }

    void start()
    {
        enterIdle();
        if (socket_->bytesAvailable() > 0)
            readSome();
    }

    Phase phase() const { return phase_; }
    qint64 lastActive() const { return lastActive_; }
    void finish()
    {
        if (phase_ == Phase::Closed)
            return;
        phase_ = Phase::Closed;
        timer_.stop();
        socket_->abort();
        panel_.drop(this);
    }
    // The credentials check has been done (at once, or after the wait of its address).
    void authenticated(bool allowed)
    {
        if (phase_ == Phase::Closed)
            return;
        if (!allowed)
            return refuse();
        if (request_.body)
            return answer(413, errorPage(413), {}, true);
        serve();
    }

    QHostAddress peer;
    THttpClient client;

private:
    void touch() { lastActive_ = panel_.clock_.elapsed(); }

    void enterIdle()
    {
        phase_ = Phase::Idle;
        touch();
        timer_.start(panel_.limits_.idle);
    }

    void readSome()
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
            const qsizetype room = panel_.limits_.headBytes + 4 - buffer_.size();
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
                request_ = Request();
                touch();
                timer_.start(panel_.limits_.requestTime);
            }
            const qsizetype end = buffer_.indexOf("\r\n\r\n");
            if (end < 0 || end + 4 > panel_.limits_.headBytes) {
                if (end >= 0 || buffer_.size() > panel_.limits_.headBytes)
                    answer(431, errorPage(431), {}, true);
                return;
            }
            const QByteArray head = buffer_.left(end);
            buffer_.remove(0, end + 4);
            timer_.stop();
            touch();
            handle(head);
        }
    }

    void handle(const QByteArray& head)
    {
        request_ = Request();
        if (!parseHead(head, request_))
            return answer(400, errorPage(400), {}, true);
        // Only a request that names this computer is answered: a page elsewhere whose name was turned
        // to this computer's address (DNS rebinding) names its own host and gets nothing.
        if (!request_.hasHost)
            return answer(400, errorPage(400), {}, true);
        if (!panel_.hostIsThisComputer(request_.host, local_))
            return answer(421, errorPage(421), {}, true);
        client = THttpClient();
        client.Method = request_.method;
        client.Path = QString::fromUtf8(request_.path);
        client.Host = request_.host;
        client.Origin = request_.origin;
        client.Referer = request_.referer;
        client.FetchSite = request_.fetchSite;
        client.HasCredentials = webpanel::parseBasic(request_.authorization, client.UserName, client.Password);
        bool typed = false;
        platform::guard([&] {
            panel_.f.HttpServer1AuthGetType(client);
            typed = true;
        });
        if (!typed)
            return refuse(); // a handler that fails lets nobody in
        if (!client.AuthBasic)
            return authenticated(true);
        if (!request_.hasAuthorization)
            return refuse(); // the browser's first request: no password tried, nothing counted
        phase_ = Phase::Checking;
        panel_.authenticate(this);
    }

    void refuse()
    {
        const QByteArray challenge = "Basic realm=\"" + client.AuthRealm.toUtf8() + '"';
        answer(401, errorPage(401), {{"WWW-Authenticate", challenge}}, true);
    }

    void serve()
    {
        if (!platform::guard([&] { panel_.f.HttpServer1GetDocument(client); })) {
            client.Body.clear();
            client.Action = nullptr;
            client.ActionAnswer = false;
        }
        if (!client.Action)
            return answerPage();
        // The action waits with event processing; run from here it would let the next request of this
        // connection be read into the one still in use. From the event loop it cannot.
        phase_ = Phase::Acting;
        QPointer<Connection> self(this);
        QTimer::singleShot(0, &panel_, [self, action = client.Action] {
            const auto ended = [self] {
                if (self && self->phase_ == Phase::Acting)
                    platform::guard([&] { self->answerPage(); });
            };
            // It answers once: a later call finds the connection no longer acting.
            if (!platform::guard([&] { action(ended); }))
                ended();
        });
    }

    void answerPage()
    {
        QList<std::pair<QByteArray, QByteArray>> headers{
            {"Cache-Control", "no-store, no-cache, must-revalidate, post-check=0, pre-check=0"},
            {"Pragma", "no-cache"}};
        if (client.ActionAnswer)
            headers.append(std::pair<QByteArray, QByteArray>("Location", "/"));
        answer(200, client.Body, headers, false);
    }

    // Sends one answer; the connection stays open for the next request unless the request, the answer
    // or the number of requests ends it. A HEAD request gets the headers alone.
    void answer(int status, const QByteArray& body, const QList<std::pair<QByteArray, QByteArray>>& extra, bool last)
    {
        ++served_;
        const bool close = last || !request_.keepAlive || served_ >= panel_.limits_.requestsPerConnection;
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
        // A request that came behind this one is handled from the event loop, not from inside an
        // action's answer.
        if (!buffer_.isEmpty() || socket_->bytesAvailable() > 0) {
            QPointer<Connection> self(this);
            QTimer::singleShot(0, this, [self] {
                if (self)
                    platform::guard([&] { self->readSome(); });
            });
        }
    }

    // The client may still be sending (a body, a long header): closing with its bytes unread would
    // reset the connection and could lose the answer. The write side is shut once the answer is out,
    // and what comes meanwhile is read and dropped for a short while.
    void startClosing()
    {
        phase_ = Phase::Closing;
        buffer_.clear();
        touch();
        timer_.start(kLinger);
        written();
        if (phase_ == Phase::Closing)
            readSome();
    }

    void written()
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

    void timedOut()
    {
        if (phase_ == Phase::Reading)
            return answer(408, errorPage(408), {}, true);
        finish(); // idle for too long, or done draining
    }

    TWebPanel& panel_;
    QTcpSocket* socket_;
    QHostAddress local_;
    QTimer timer_;
    QByteArray buffer_;
    Request request_;
    Phase phase_ = Phase::Idle;
    int served_ = 0;
    qint64 lastActive_ = 0;
    qint64 drained_ = 0;
    bool shut_ = false;
};

TWebPanel::TWebPanel(TForm4& form, QObject* parent) : TWebPanel(form, Limits(), parent) {}

TWebPanel::TWebPanel(TForm4& form, const Limits& limits, QObject* parent) : QObject(parent), f(form), limits_(limits)
{
    setObjectName(QStringLiteral("HttpServer1"));
    clock_.start();
    actions.start = [this] { f.MStart(&f); };
    actions.restart = [this] { f.MStart(&f); };
    actions.stop = [this] { f.MStop(&f); };
    actions.switchTo = [this](const QString& name, const std::function<void()>& ended) {
        f.SwitchProfileTo(name, ended);
    };
}

TWebPanel::~TWebPanel()
{
    const std::list<Connection*> open = std::exchange(connections_, {});
    for (Connection* c : open)
        delete c;
}

bool TWebPanel::listenOn(const QHostAddress& address, quint16 port)
{
    auto* server = new QTcpServer(this);
    // A burst of browsers (or a page that opens many connections at once) waits in the system's queue
    // instead of being refused.
    server->setListenBacklogSize(limits_.backlog);
    if (!server->listen(address, port)) {
        delete server;
        return false;
    }
    connect(server, &QTcpServer::newConnection, this, [this] { platform::guard([this] { accept(); }); });
    // Qt stops accepting when an accept fails (no descriptors left): try again a little later.
    connect(server, &QTcpServer::acceptError, this, [this, server](QAbstractSocket::SocketError) {
        server->pauseAccepting();
        QTimer::singleShot(1s, server, [server] { server->resumeAccepting(); });
    });
    delete server_;
    server_ = server;
    return true;
}

quint16 TWebPanel::port() const
{
    return server_ != nullptr ? server_->serverPort() : 0;
}

QList<QTcpServer*> TWebPanel::servers() const
{
    return server_ != nullptr ? QList<QTcpServer*>{server_} : QList<QTcpServer*>{};
}

void TWebPanel::close()
{
    if (server_ != nullptr)
        server_->close();
}

void TWebPanel::accept()
{
    while (server_ != nullptr && server_->hasPendingConnections()) {
        QTcpSocket* socket = server_->nextPendingConnection();
        if (socket == nullptr)
            break;
        if (static_cast<int>(connections_.size()) >= limits_.connections)
            makeRoom();
        if (static_cast<int>(connections_.size()) >= limits_.connections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* c = new Connection(*this, socket);
        connections_.push_back(c);
        c->start();
    }
}

// The connection that has waited the longest without being served goes (one being closed first); one
// whose action runs stays.
void TWebPanel::makeRoom()
{
    Connection* victim = nullptr;
    for (Connection* c : connections_) {
        if (c->phase() == Connection::Phase::Acting)
            continue;
        const bool closing = c->phase() == Connection::Phase::Closing;
        const bool victimClosing = victim != nullptr && victim->phase() == Connection::Phase::Closing;
        if (victim == nullptr || (closing && !victimClosing) ||
            (closing == victimClosing && c->lastActive() < victim->lastActive()))
            victim = c;
    }
    if (victim != nullptr)
        victim->finish();
}

void TWebPanel::drop(Connection* c)
{
    connections_.remove(c);
    c->deleteLater();
}

bool TWebPanel::hostIsThisComputer(const QByteArray& host, const QHostAddress& local) const
{
    const QByteArray h = host.toLower();
    QByteArray name, rest;
    if (h.startsWith('[')) {
        const qsizetype end = h.indexOf(']');
        if (end < 0)
            return false;
        name = h.mid(1, end - 1);
        rest = h.mid(end + 1);
    } else {
        if (h.count(':') > 1)
            return false;
        const qsizetype colon = h.indexOf(':');
        name = colon < 0 ? h : h.left(colon);
        rest = colon < 0 ? QByteArray() : h.mid(colon);
    }
    int port = 80;
    if (!rest.isEmpty()) {
        if (!rest.startsWith(':') || !allDigits(rest.mid(1)) || rest.size() > 6)
            return false;
        port = rest.mid(1).toInt();
    }
    if (port != this->port() || name.isEmpty())
        return false;
    if (name == "localhost")
        return true;
    QHostAddress address;
    if (!address.setAddress(QString::fromLatin1(name)))
        return false; // any other name may point anywhere
    return address.isLoopback() || address.isEqual(local, QHostAddress::TolerantConversion) ||
           QNetworkInterface::allAddresses().contains(address);
}

// The credentials of an address that failed before are checked one request at a time, each after the
// wait its last failure set: many connections at once try no faster than one. Other addresses never wait.
void TWebPanel::authenticate(Connection* c)
{
    if (!penalties_.contains(c->peer)) {
        if (penalties_.size() >= kPenaltyAddresses) {
            const qint64 now = clock_.elapsed();
            penalties_.removeIf([now](const auto& e) {
                return e.value().waiting.isEmpty() && now - e.value().lastFailure > kPenaltyMemoryMs;
            });
            if (penalties_.size() >= kPenaltyAddresses)
                penalties_.removeIf(
                    [now](const auto& e) { return e.value().waiting.isEmpty() && e.value().notBefore <= now; });
        }
        if (penalties_.size() >= kPenaltyAddresses)
            return c->authenticated(false);
        Penalty first;
        const bool ok = checkCredentials(c, first);
        if (!ok)
            penalties_.insert(c->peer, first);
        return c->authenticated(ok);
    }
    penalties_[c->peer].waiting << QPointer<Connection>(c);
    releaseWaiting(c->peer);
}

bool TWebPanel::checkCredentials(Connection* c, Penalty& p)
{
    bool ok = false;
    platform::guard([&] {
        QString expected;
        ok = c->client.HasCredentials && f.HttpServer1AuthGetPassword(c->client, expected) &&
             sameSecret(c->client.Password, expected);
    });
    const qint64 now = clock_.elapsed();
    if (ok) {
        p.failures = 0;
        p.notBefore = 0;
        return true;
    }
    if (now - p.lastFailure > kPenaltyMemoryMs)
        p.failures = 0;
    p.failures = std::min(p.failures + 1, 30);
    p.lastFailure = now;
    const qint64 wait =
        std::min<qint64>(limits_.maxPenalty.count(), limits_.firstPenalty.count() << std::min(p.failures - 1, 20));
    p.notBefore = now + wait;
    return false;
}

void TWebPanel::releaseWaiting(const QHostAddress& address)
{
    for (;;) {
        auto it = penalties_.find(address);
        if (it == penalties_.end())
            return;
        Penalty& p = it.value();
        while (!p.waiting.isEmpty() && p.waiting.first().isNull())
            p.waiting.removeFirst();
        if (p.waiting.isEmpty()) {
            if (p.failures == 0)
                penalties_.erase(it);
            return;
        }
        const qint64 now = clock_.elapsed();
        if (now < p.notBefore) {
            if (!p.scheduled) {
                p.scheduled = true;
                QTimer::singleShot(std::chrono::milliseconds(p.notBefore - now), this, [this, address] {
                    auto at = penalties_.find(address);
                    if (at != penalties_.end())
                        at.value().scheduled = false;
                    platform::guard([&] { releaseWaiting(address); });
                });
            }
            return;
        }
        Connection* c = p.waiting.takeFirst();
        const bool ok = checkCredentials(c, p);
        // The answer may read the connection's next request, which may queue here again.
        c->authenticated(ok);
    }
}

// The handlers of the main window.

void TForm4::HttpServer1AuthGetType(THttpClient& Client)
{
    Client.AuthBasic = !WebPanelPassword.isEmpty();
    Client.AuthRealm = QStringLiteral("Tavrix Authorization");
}

bool TForm4::HttpServer1AuthGetPassword(const THttpClient& Client, QString& Password)
{
    if (Client.UserName != WebPanelLogin)
        return false;
    Password = WebPanelPassword;
    return true;
}

void TForm4::HttpServer1GetDocument(THttpClient& Client)
{
    const QStringList profiles = core::listProfiles(RootDir());
    const QString path = Client.Path.toUpper();
    const bool get = Client.Method == "GET";
    const bool foreign = webpanel::isCrossSite(Client.Origin, Client.Referer, Client.Host, Client.FetchSite);
    using Run = std::function<void(const std::function<void()>& ended)>;
    auto act = [&](std::function<bool()> stillFits, Run run) {
        Client.ActionAnswer = true;
        Client.Body = webpanel::actionBody();
        // Another request may have changed the state before the action runs.
        Client.Action = [stillFits, run](const std::function<void()>& ended) {
            if (stillFits())
                run(ended);
            else
                ended();
        };
    };
    const auto now = [](std::function<void()> command) {
        return [command](const std::function<void()>& ended) {
            const auto end = qScopeGuard(ended);
            command();
        };
    };
    TWebPanel* server = HttpServer1;
    if (get && !foreign && server) {
        if (path == QLatin1String("/START") && ServerState == stStopped) {
            act([this] { return ServerState == stStopped; }, now([server] { server->actions.start(); }));
            return;
        }
        if (path == QLatin1String("/RESTART") && ServerState == stRunning) {
            act([this] { return ServerState == stRunning; }, now([server] { server->actions.restart(); }));
            return;
        }
        if (path == QLatin1String("/STOP") && ServerState == stRunning) {
            act([this] { return ServerState == stRunning; }, now([server] { server->actions.stop(); }));
            return;
        }
        if (path != QLatin1String("/")) {
            for (const QString& name : profiles) {
                if (webpanel::profilePath(name).toUpper() == path) {
                    act([] { return true; },
                        [server, name](const std::function<void()>& ended) { server->actions.switchTo(name, ended); });
                    return;
                }
            }
        }
    }
    webpanel::PageState s;
    s.serverState = ServerState;
    s.trayHint = TrayIcon1 ? TrayIcon1->toolTip() : QString();
    s.siteCount = DomainList.size();
    s.profiles = profiles;
    s.profileName = ProfileName;
    Client.Body = webpanel::statusPage(s, [](const QString& key) { return core::langText(key); }).toUtf8();
}

bool TForm4::StartWebPanel()
{
    StopWebPanel();
    bool ok = false;
    const int port = HttpServer1Port.trimmed().toInt(&ok);
    if (!ok || port <= 0 || port > 65535)
        return false;
    auto* server = new TWebPanel(*this, this);
    const QHostAddress address = webpanel::listenAddress(WebPanelPassword, core::defaultWebCredential(InstallKey));
    if (!server->listenOn(address, static_cast<quint16>(port))) {
        delete server;
        return false;
    }
    HttpServer1 = server;
    return true;
}

void TForm4::StopWebPanel()
{
    if (!HttpServer1)
        return;
    // It may be stopped from inside one of its own actions: it stops listening now and goes once that
    // action has returned.
    HttpServer1->close();
    HttpServer1->deleteLater();
    HttpServer1 = nullptr;
}
