#pragma once

// HTTPS in the end-to-end tests: what a certificate holds, read with the openssl program, and requests
// through curl, which checks the certificate against an authority and the name (never -k) and reaches
// the name on 127.0.0.1.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace e2e
{

// A certificate's DER bytes and its subject's alternative names, read with openssl.
struct CertificateFacts {
    QByteArray der;
    QStringList names; // "DNS:..." entries as openssl prints them, without the prefix
};
CertificateFacts readCertificate(const QString& crtFile);

struct CurlReply {
    int exitCode = -1; // curl's: 0 when the transfer and the certificate check passed
    int status = 0;
    QByteArray httpVersion; // "1.1" or "2"
    QByteArray headers;
    QByteArray body;
    QString errors; // curl's own message on failure
};

// GET https://host:port/path through curl, the certificate checked against caFile, the name resolved
// to 127.0.0.1.
CurlReply curlGet(const QString& caFile, const QByteArray& host, int port, const QByteArray& path = "/");

} // namespace e2e
