#pragma once

// Mail sent on through an SMTP server: msmtp, copied beside this program, does the delivery with the
// settings of sendmail.ini; POP-before-SMTP and the choice for "automatic" encryption happen here.

#include <string>
#include <vector>

namespace sendmail
{

struct SmtpSettings {
    std::string server;
    std::string port; // "" means 25
    std::string ssl;  // "none", "auto" (STARTTLS when offered), "ssl" (implicit TLS), "tls" (STARTTLS required)
    std::string user, password;
    std::string pop3Server, pop3User, pop3Password;
    std::string forceSender, forceRecipient;
    std::string hostname; // the name this side gives in EHLO
};

struct Envelope {
    std::string sender;                  // from -f, or ""
    std::vector<std::string> recipients; // from the command line
    bool headerRecipients = false;       // -t: also those of To, Cc and Bcc (Bcc is removed)
    bool fromField = false;              // the message has a From field
};

// Whether every address of host is one of this machine's loopback addresses.
bool isLoopback(const std::string& host);

// msmtp's options for these settings, without the password, which goes through the pipe on descriptor
// 3 that the command of --passwordeval reads (never on a command line or in a file). tlsOffered is what
// the server said to EHLO; it matters for "auto" only. An unknown encryption word gives an empty list.
std::vector<std::string> msmtpArguments(const SmtpSettings& s, const Envelope& e, bool tlsOffered);

// Logs in at the POP3 server (USER, PASS, QUIT), as servers that want POP-before-SMTP require. "" when
// the server accepted the login, else why not.
std::string popBeforeSmtp(const SmtpSettings& s);

// Asks the SMTP server what it offers (greeting, EHLO, QUIT): *startTls tells whether STARTTLS is among
// it. "" when the server answered, else why not.
std::string probeStartTls(const SmtpSettings& s, bool* startTls);

// Hands message to msmtp and waits for its end. "" when msmtp delivered it, else the cause with what
// msmtp said.
std::string runMsmtp(const std::string& msmtp, const std::vector<std::string>& args, const std::string& password,
                     const std::string& message);

} // namespace sendmail
