#include "WebPanel.h"

#include "core/Globals.h"
#include "core/Profiles.h"
#include "core/Text.h"
#include "general.h"
#include "platform/Guard.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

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

QHostAddress listenAddress(const QString& password)
{
    return password.isEmpty() ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(QHostAddress::AnyIPv4);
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

// Equal texts take the same time to compare whatever their first difference.
bool sameSecret(const QString& a, const QString& b)
{
    const QByteArray x = a.toUtf8(), y = b.toUtf8();
    unsigned char diff = x.size() == y.size() ? 0 : 1;
    for (qsizetype i = 0; i < x.size(); ++i)
        diff |= static_cast<unsigned char>(x.at(i) ^ (i < y.size() ? y.at(i) : 0));
    return diff == 0;
}

constexpr QHttpServerResponder::StatusCode kOk = QHttpServerResponder::StatusCode::Ok;

void answer(QHttpServerResponder& responder, const THttpClient& c)
{
    static const QByteArray type = QByteArrayLiteral("text/html; charset=utf-8");
    static const QByteArray cache = QByteArrayLiteral("no-store, no-cache, must-revalidate, post-check=0, pre-check=0");
    if (c.ActionAnswer)
        responder.write(
            c.Body, {{"Content-Type", type}, {"Cache-Control", cache}, {"Pragma", "no-cache"}, {"Location", "/"}}, kOk);
    else
        responder.write(c.Body, {{"Content-Type", type}, {"Cache-Control", cache}, {"Pragma", "no-cache"}}, kOk);
}

void refuse(QHttpServerResponder& responder, const THttpClient& c)
{
    const QByteArray challenge = "Basic realm=\"" + c.AuthRealm.toUtf8() + '"';
    responder.write(QByteArrayLiteral("<html><head><title>401 Unauthorized</title></head><body><h1>401 "
                                      "Unauthorized</h1></body></html>"),
                    {{"Content-Type", "text/html; charset=utf-8"}, {"WWW-Authenticate", challenge}},
                    QHttpServerResponder::StatusCode::Unauthorized);
}

} // namespace

TWebPanel::TWebPanel(TForm4& form, QObject* parent) : QAbstractHttpServer(parent), f(form)
{
    setObjectName(QStringLiteral("HttpServer1"));
    actions.start = [this] { f.MStart(&f); };
    actions.restart = [this] { f.MStart(&f); };
    actions.stop = [this] { f.MStop(&f); };
    actions.switchTo = [this](const QString& name) { f.SwitchProfileTo(name); };
}

bool TWebPanel::listenOn(const QHostAddress& address, quint16 port)
{
    auto* server = new QTcpServer(this);
    server->setListenBacklogSize(10);
    if (!server->listen(address, port)) {
        delete server;
        return false;
    }
    bind(server);
    return true;
}

quint16 TWebPanel::port() const
{
    const auto list = servers();
    return list.isEmpty() ? 0 : list.first()->serverPort();
}

bool TWebPanel::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    THttpClient c;
    switch (request.method()) {
    case QHttpServerRequest::Method::Get:
        c.Method = "GET";
        break;
    case QHttpServerRequest::Method::Head:
        c.Method = "HEAD";
        break;
    default:
        c.Method = "OTHER";
        break;
    }
    c.Path = request.url().path();
    c.Host = request.value("Host");
    c.Origin = request.value("Origin");
    c.Referer = request.value("Referer");
    c.FetchSite = request.value("Sec-Fetch-Site");
    c.HasCredentials = webpanel::parseBasic(request.value("Authorization"), c.UserName, c.Password);

    QHttpServerResponder responder = makeResponder(request, socket);
    bool allowed = false; // a handler that fails lets nobody in
    platform::guard([&] {
        f.HttpServer1AuthGetType(c);
        QString expected;
        allowed = !c.AuthBasic ||
                  (c.HasCredentials && f.HttpServer1AuthGetPassword(c, expected) && sameSecret(c.Password, expected));
    });
    if (!allowed) {
        refuse(responder, c);
        return true;
    }
    if (!platform::guard([&] { f.HttpServer1GetDocument(c); })) {
        c.Body.clear();
        c.Action = nullptr;
        c.ActionAnswer = false;
    }
    if (!c.Action) {
        answer(responder, c);
        return true;
    }
    // The action waits with event processing; run from the parser's call it would let the next request
    // of this connection be read into the request still in use. From the event loop it cannot.
    auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
    QPointer<QTcpSocket> client(socket);
    QTimer::singleShot(0, this, [held, client, c]() mutable {
        platform::guard(c.Action);
        if (client && client->state() == QAbstractSocket::ConnectedState)
            answer(*held, c);
    });
    return true;
}

void TWebPanel::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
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
    auto act = [&](std::function<bool()> stillFits, std::function<void()> run) {
        Client.ActionAnswer = true;
        Client.Body = webpanel::actionBody();
        // Another request may have changed the state before the action runs.
        Client.Action = [stillFits, run] {
            if (stillFits())
                run();
        };
    };
    TWebPanel* server = HttpServer1;
    if (get && !foreign && server) {
        if (path == QLatin1String("/START") && ServerState == stStopped) {
            act([this] { return ServerState == stStopped; }, [server] { server->actions.start(); });
            return;
        }
        if (path == QLatin1String("/RESTART") && ServerState == stRunning) {
            act([this] { return ServerState == stRunning; }, [server] { server->actions.restart(); });
            return;
        }
        if (path == QLatin1String("/STOP") && ServerState == stRunning) {
            act([this] { return ServerState == stRunning; }, [server] { server->actions.stop(); });
            return;
        }
        if (path != QLatin1String("/")) {
            for (const QString& name : profiles) {
                if (webpanel::profilePath(name).toUpper() == path) {
                    act([] { return true; }, [server, name] { server->actions.switchTo(name); });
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
    if (!server->listenOn(webpanel::listenAddress(WebPanelPassword), static_cast<quint16>(port))) {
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
    for (QTcpServer* s : HttpServer1->servers())
        s->close();
    HttpServer1->deleteLater();
    HttpServer1 = nullptr;
}
