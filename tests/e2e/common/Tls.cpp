#include "Tls.h"

#include "ServerRun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace e2e
{

QString makeTestCertificate(const QString& configDir, const QStringList& names, QString* error)
{
    const QString openssl = findProgram({QStringLiteral("/usr/bin/openssl")});
    QString out;
    const auto run = [&](const QStringList& args) {
        if (openssl.isEmpty()) {
            out = QStringLiteral("openssl is not installed");
            return false;
        }
        return runToEnd(openssl, args, &out, 60000) == 0;
    };
    QTemporaryDir work;
    const QString caKey = work.filePath(QStringLiteral("ca.key"));
    const QString ca = configDir + QStringLiteral("/testCA.pem");
    QStringList alt;
    for (const QString& n : names)
        alt << QStringLiteral("DNS:") + n;
    QDir().mkpath(configDir);
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    const bool ok =
        work.isValid() &&
        run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
            QStringList{QStringLiteral("-keyout"), caKey, QStringLiteral("-out"), ca, QStringLiteral("-days"),
                        QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=Tavrix test authority"),
                        QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                        QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")}) &&
        run(QStringList{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-CA"), ca,
                        QStringLiteral("-CAkey"), caKey} +
            ec +
            QStringList{QStringLiteral("-keyout"), configDir + QStringLiteral("/server.key"), QStringLiteral("-out"),
                        configDir + QStringLiteral("/server.crt"), QStringLiteral("-days"), QStringLiteral("2"),
                        QStringLiteral("-subj"), QStringLiteral("/CN=") + names.value(0),
                        QStringLiteral("-addext"), QStringLiteral("subjectAltName=") + alt.join(QLatin1Char(',')),
                        QStringLiteral("-addext"), QStringLiteral("basicConstraints=CA:FALSE"),
                        QStringLiteral("-addext"), QStringLiteral("extendedKeyUsage=serverAuth")});
    if (!ok) {
        if (error)
            *error = out;
        return {};
    }
    return ca;
}

CertificateFacts readCertificate(const QString& crtFile)
{
    CertificateFacts facts;
    QProcess der;
    der.start(QStringLiteral("openssl"), {QStringLiteral("x509"), QStringLiteral("-in"), crtFile,
                                          QStringLiteral("-outform"), QStringLiteral("DER")});
    if (der.waitForFinished(30000) && der.exitCode() == 0)
        facts.der = der.readAllStandardOutput();
    QString text;
    runToEnd(QStringLiteral("/usr/bin/openssl"),
             {QStringLiteral("x509"), QStringLiteral("-in"), crtFile, QStringLiteral("-noout"), QStringLiteral("-ext"),
              QStringLiteral("subjectAltName")},
             &text);
    static const QRegularExpression dns(QStringLiteral("DNS:([^,\\s]+)"));
    for (auto it = dns.globalMatch(text); it.hasNext();)
        facts.names << it.next().captured(1);
    return facts;
}

CurlReply curlGet(const QString& caFile, const QByteArray& host, int port, const QByteArray& path, bool tls)
{
    CurlReply r;
    const QString target = QString::fromLatin1(host) + QLatin1Char(':') + QString::number(port);
    QProcess curl;
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("--silent"), QStringLiteral("--show-error"), QStringLiteral("--include"),
                QStringLiteral("--max-time"), QStringLiteral("60"), QStringLiteral("--cacert"), caFile,
                QStringLiteral("--resolve"), target + QStringLiteral(":127.0.0.1"),
                (tls ? QStringLiteral("https://") : QStringLiteral("http://")) + target +
                    QString::fromLatin1(path)});
    if (!curl.waitForFinished(90000)) {
        curl.kill();
        curl.waitForFinished(5000);
        r.errors = QStringLiteral("curl did not end");
        return r;
    }
    r.exitCode = curl.exitStatus() == QProcess::NormalExit ? curl.exitCode() : -1;
    r.errors = QString::fromLocal8Bit(curl.readAllStandardError());
    const QByteArray data = curl.readAllStandardOutput();
    const qsizetype split = data.indexOf("\r\n\r\n");
    r.headers = split < 0 ? data : data.left(split);
    r.body = split < 0 ? QByteArray() : data.mid(split + 4);
    static const QRegularExpression statusLine(QStringLiteral("^HTTP/([0-9.]+) ([0-9]{3})"));
    const auto m = statusLine.match(QString::fromLatin1(r.headers));
    if (m.hasMatch()) {
        r.httpVersion = m.captured(1).toLatin1();
        r.status = m.captured(2).toInt();
    }
    return r;
}

} // namespace e2e
