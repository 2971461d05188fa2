#include "UpdateCheck.h"

#include "core/IniFile.h"
#include "core/Setting.h"
#include "core/Text.h"
#include "general.h"
#include "platform/Drives.h"
#include "platform/Guard.h"
#include "windows/TForm10.h"

#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace update
{

Answer parseAnswer(const QString& body)
{
    const QString s = core::trimCtl(body);
    Answer a;
    if (s.size() < 4)
        return a;
    const QStringView digits = QStringView(s).left(3);
    const bool number = std::all_of(digits.begin(), digits.end(),
                                    [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
    a.version = number ? digits.toInt() : 0;
    a.flag = s.back();
    a.text = core::trimCtl(s.mid(3, s.size() - 4).replace(QLatin1Char('%'), QLatin1Char('\n')));
    return a;
}

bool announces(const Answer& answer, int knownVersion)
{
    return answer.version > knownVersion && answer.flag == QLatin1Char('d');
}

QString versionLabel(int version)
{
    const QString digits = QStringLiteral("%1").arg(version, 3, 10, QLatin1Char('0'));
    QStringList parts;
    for (QChar c : digits)
        parts << QString(c);
    return parts.join(QLatin1Char('.'));
}

QString volumeHash(quint32 serial)
{
    return core::Md5Hex(QStringLiteral("%1").arg(serial, 8, 16, QLatin1Char('0')).toUpper());
}

QString queryUrl(const QString& server, const QString& installKey, const QString& volumeHash, const QString& langName)
{
    QString base = server;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QStringLiteral("/update/key/") + installKey.toLower() + QStringLiteral("t-a") + volumeHash.toLower() +
           QLatin1Char('/') + langName;
}

QString serverOf(const QString& rootDir)
{
    const QString server = core::trimCtl(core::IniFile::readValue(
        rootDir + QStringLiteral("/userdata/init.ini"), QStringLiteral("main"), QStringLiteral("updateserver")));
    return server.isEmpty() ? kDefaultServer : server;
}

int& queryDeadlineMs()
{
    static int limit = 30000;
    return limit;
}

bool followsRedirect(const QUrl& asked, const QUrl& target)
{
    const QString scheme = asked.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    return target.isValid() && target.scheme().toLower() == scheme &&
           target.host().compare(asked.host(), Qt::CaseInsensitive) == 0 &&
           target.port(defaultPort) == asked.port(defaultPort);
}

} // namespace update

void TForm4::Timer1Timer(QObject* /*Sender*/)
{
    const QString hash = update::volumeHash(platform::volumeSerial(WinDir));
    // A copy run from a CD and a panel that only collects favourites never ask.
    if (RootDriveType == platform::kDriveCdRom || core::settingFlag(Settings(), QStringLiteral("favorite"), false))
        return;
    if (!HttpCli1) {
        HttpCli1 = new QNetworkAccessManager(this);
        HttpCli1->setProxy(QNetworkProxy::NoProxy);
    }
    // One question at a time: an unanswered earlier one is abandoned.
    if (QNetworkReply* old = UpdateReply) {
        UpdateReply = nullptr;
        old->disconnect(this);
        old->abort();
        old->deleteLater();
    }
    QNetworkRequest request(QUrl(update::queryUrl(update::serverOf(RootDir()), InstallKey, hash, LangName)));
    request.setTransferTimeout(15000);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setRawHeader("Connection", "Close");
    request.setRawHeader("User-Agent", "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:11.0) Gecko/20100101 Firefox/11.0");
    request.setRawHeader("Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    request.setRawHeader("Accept-Language", "ru-ru,ru;q=0.8,en-us;q=0.5,en;q=0.3");
    QNetworkReply* reply = HttpCli1->get(request);
    UpdateReply = reply;
    // The reply holds at most one byte more than an answer may have; that byte ends the query.
    reply->setReadBufferSize(update::kMaxAnswerBytes + 1);
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline->start(update::queryDeadlineMs());
    const QUrl asked = request.url();
    connect(reply, &QNetworkReply::redirected, reply, [reply, asked](const QUrl& target) {
        if (update::followsRedirect(asked, target))
            emit reply->redirectAllowed();
        else
            reply->abort();
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply] {
        if (reply->bytesAvailable() > update::kMaxAnswerBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        platform::guard([&] {
            if (UpdateReply == reply)
                UpdateReply = nullptr;
            reply->deleteLater();
            // Only a whole real answer is read: an error page ("404 page not found") would announce
            // 4.0.4, and an answer cut short (too long, refused redirect, broken off) is no answer.
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const bool whole = status == 200 && reply->error() == QNetworkReply::NoError &&
                               reply->bytesAvailable() <= update::kMaxAnswerBytes;
            const QString body = whole ? QString::fromUtf8(reply->readAll()) : QString();
            HttpCli1RequestDone(body);
        });
    });
}

void TForm4::HttpCli1RequestDone(const QString& answer)
{
    const update::Answer a = update::parseAnswer(answer);
    if (!update::announces(a, KnownVersion) || !Form10)
        return;
    Form10->Memo1->setPlainText(a.text);
    KnownVersion = a.version; // announced once per run
    BalloonTitle = AppTitle;
    BalloonText = core::langText(QStringLiteral("sv112"));
    BalloonIcon = QSystemTrayIcon::Information;
    if (core::settingFlag(Settings(), QStringLiteral("balloon"), false))
        ShowBalloon();
    Form10->Label4->setText(update::versionLabel(a.version));
    Form10->show();
    Form10->raise();
    Form10->activateWindow();
}
