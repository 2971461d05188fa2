#pragma once

// `openssl s_server` on a free loopback port with a certificate and its key, answering every request
// with its status page (-www), for the tests that shake hands with the sites' certificate.

#include "support/TestSupport.h"

#include <QProcess>
#include <QString>
#include <QTcpSocket>

class TlsTestServer
{
public:
    ~TlsTestServer()
    {
        process_.kill();
        process_.waitForFinished();
    }

    // Starts the server and waits until it listens; false when it does not.
    bool start(const QString& cert, const QString& key)
    {
        port_ = testsupport::freePortRun(1);
        if (port_ <= 0)
            return false;
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QStringLiteral("openssl"), {"s_server", "-accept", QStringLiteral("127.0.0.1:%1").arg(port_),
                                                   "-cert", cert, "-key", key, "-www", "-quiet"});
        if (!process_.waitForStarted())
            return false;
        return testsupport::waitUntil(
            [&] {
                QTcpSocket probe;
                probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(port_));
                return probe.waitForConnected(1000);
            },
            std::chrono::seconds(60));
    }
    int port() const { return port_; }

    // What its status page holds: the page itself came through, not an error page.
    static constexpr const char* kPageText = "Ciphers supported in s_server binary";

private:
    QProcess process_;
    int port_ = 0;
};
