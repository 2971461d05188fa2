/*
 * Runs the openssl and curl programs and turns what they print into plain structs. Nothing here
 * asserts: after a failed step the matching fields keep their defaults, so callers must look at
 * exitCode, or for an empty der or names.
 */
#include "Tls.h"

#include "ServerRun.h"

#include <QProcess>
#include <QRegularExpression>

namespace e2e
{

CertificateFacts readCertificate(const QString& crtFile)
{
    CertificateFacts facts;
    const QString openssl = findProgram({QStringLiteral("/usr/bin/openssl")});
    // Started directly and not through runToEnd, which merges stderr into the output and decodes
    // it as text; either would spoil the binary DER bytes.
    QProcess der;
    der.start(openssl, {QStringLiteral("x509"), QStringLiteral("-in"), crtFile,
                                          QStringLiteral("-outform"), QStringLiteral("DER")});
    if (der.waitForFinished(30000) && der.exitCode() == 0)
        facts.der = der.readAllStandardOutput();
    QString text;
    runToEnd(openssl,
             {QStringLiteral("x509"), QStringLiteral("-in"), crtFile, QStringLiteral("-noout"), QStringLiteral("-ext"),
              QStringLiteral("subjectAltName")},
             &text);
    // A name ends at a comma or white space: "DNS:a.test, DNS:b.test" gives a.test and b.test.
    // Entries of other kinds, such as IP addresses, are passed over.
    static const QRegularExpression dns(QStringLiteral("DNS:([^,\\s]+)"));
    for (auto it = dns.globalMatch(text); it.hasNext();)
        facts.names << it.next().captured(1);
    return facts;
}

CurlReply curlGet(const QString& caFile, const QByteArray& host, int port, const QByteArray& path)
{
    CurlReply r;
    const QString target = QString::fromLatin1(host) + QLatin1Char(':') + QString::number(port);
    QProcess curl;
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("--silent"), QStringLiteral("--show-error"), QStringLiteral("--include"),
                QStringLiteral("--max-time"), QStringLiteral("60"), QStringLiteral("--cacert"), caFile,
                QStringLiteral("--resolve"), target + QStringLiteral(":127.0.0.1"),
                QStringLiteral("https://") + target + QString::fromLatin1(path)});
    // curl's own limit of 60 s comes first, so this one only catches a curl that hangs or never
    // started; exitCode stays -1.
    if (!curl.waitForFinished(90000)) {
        curl.kill();
        curl.waitForFinished(5000);
        r.errors = QStringLiteral("curl did not end");
        return r;
    }
    r.exitCode = curl.exitStatus() == QProcess::NormalExit ? curl.exitCode() : -1;
    r.errors = QString::fromLocal8Bit(curl.readAllStandardError());
    const QByteArray data = curl.readAllStandardOutput();
    // --include puts the headers before the body. In "HTTP/1.1 200 OK\r\n\r\nhi" the blank line is
    // found at 15 and the body starts at 19; without one, everything counts as headers.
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
