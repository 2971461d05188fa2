#pragma once

// The web control page: a small HTTP server of the panel that shows its state and offers start, restart,
// stop and the switch to another profile in a browser.

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <functional>

class TForm4;
class QTcpSocket;

namespace webpanel
{

// What the status page shows; read afresh for every request.
struct PageState {
    int serverState = 0; // 0 stopped, 1 busy, 2 running
    QString trayHint;
    int siteCount = 0;
    QStringList profiles; // in listing order
    QString profileName;
};

// A language text by key ("sv244").
using TextOf = std::function<QString(const QString& key)>;

QString statusPage(const PageState& state, const TextOf& text);

// The body of every action answer: the browser goes back to "/" through the script.
QByteArray actionBody();

// "/" and the lower-case MD5 of the profile name.
QString profilePath(const QString& profileName);

// An action request whose Origin or Referer names a site other than the page's own (the Host the
// browser asked) comes from a page elsewhere and must not drive the stack. So does one the browser marks
// as fetched for another site (Sec-Fetch-Site), which it does even for a page that sends no Referer.
bool isCrossSite(const QByteArray& origin, const QByteArray& referer, const QByteArray& host,
                 const QByteArray& fetchSite = QByteArray());

// Without a password nobody is asked who they are, so the page then only answers this computer.
QHostAddress listenAddress(const QString& password);

// The credentials of an "Authorization: Basic ..." header; false when the header is not one.
bool parseBasic(const QByteArray& header, QString& user, QString& password);

} // namespace webpanel

// One request as the page's handlers see it, and the answer they give.
struct THttpClient {
    QByteArray Method;
    QString Path; // without the query
    QByteArray Host, Origin, Referer, FetchSite;
    // Set by the authentication handler.
    bool AuthBasic = false;
    QString AuthRealm;
    // What the browser sent.
    bool HasCredentials = false;
    QString UserName;
    QString Password;
    // The answer: the body, whether it is an action answer, and the action run before it goes out.
    QByteArray Body;
    bool ActionAnswer = false;
    std::function<void()> Action;
};

// The HTTP server of the main window (HttpServer1). Requests are answered on the main thread; an action
// runs from the event loop after the request has been read, and its answer goes out once it has ended.
class TWebPanel : public QAbstractHttpServer
{
    Q_OBJECT
public:
    explicit TWebPanel(TForm4& form, QObject* parent = nullptr);

    // Listens on address:port; false when the port cannot be had.
    bool listenOn(const QHostAddress& address, quint16 port);
    quint16 port() const;

    // What the page's actions do: the panel's own commands, unless a test records them instead.
    struct Actions {
        std::function<void()> start, restart, stop;
        std::function<void(const QString& profile)> switchTo;
    } actions;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    TForm4& f;
};
