#pragma once

// The tests' mail server (smtp_sink.py on Debian's aiosmtpd): SMTP with a login, optionally POP3, on
// 127.0.0.1; each message it takes lands in a folder, with the login, envelope sender and recipients.

#include "e2e/common/ServerRun.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace e2e
{

class SmtpSink
{
public:
    struct Received {
        QByteArray message;   // as the server got it (CR LF line ends)
        QStringList envelope; // login ("-" without), sender, recipients
    };

    // The script beside the test program (where the unprivileged runner copies it), else in the sources.
    static QString script()
    {
        const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/smtp_sink.py");
        return QFileInfo::exists(beside) ? beside : QStringLiteral(TAVRIX_SOURCE_DIR "/tests/e2e/mail/smtp_sink.py");
    }

    // login and popLogin as "user:password"; popPort 0 for no POP3 server.
    bool start(const QString& folder, int port, const QString& login, int popPort = 0, const QString& popLogin = {})
    {
        folder_ = folder;
        QDir().mkpath(folder);
        QStringList args = {script(), folder, QString::number(port)};
        if (!login.isEmpty())
            args << QStringLiteral("--login") << login;
        if (popPort > 0)
            args << QStringLiteral("--pop3") << QString::number(popPort) << popLogin;
        return server_.start(QStringLiteral("/usr/bin/python3"), args) &&
               server_.waitForOutput(QStringLiteral("ready"), 60000);
    }

    QString output() { return server_.output(); }
    int count() const { return static_cast<int>(QDir(folder_).entryList({QStringLiteral("*.eml")}).size()); }

    // The n-th message (from 1), once it is there.
    Received wait(int n)
    {
        const QString base = folder_ + QLatin1Char('/') + QString::number(n);
        testsupport::waitUntil([&] { return QFileInfo::exists(base + QStringLiteral(".txt")); },
                               std::chrono::seconds(60));
        return {testsupport::readFile(base + QStringLiteral(".eml")),
                QString::fromUtf8(testsupport::readFile(base + QStringLiteral(".txt")))
                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts)};
    }

    // "USER ok" / "USER refused" lines of the POP3 logins, and what the leak check noted.
    QByteArray popLog() const { return testsupport::readFile(folder_ + QStringLiteral("/pop3.log")); }
    QByteArray leaks() const { return testsupport::readFile(folder_ + QStringLiteral("/leak.log")); }

private:
    QString folder_;
    Server server_;
};

} // namespace e2e
