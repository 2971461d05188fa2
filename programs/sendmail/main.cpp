// The stack's mail relay. PHP's mail() runs it with the message on standard input:
//   sendmail -local   keeps the message as a file in userdata/temp/email
//   sendmail -t       sends it through the SMTP server of sendmail.ini to the recipients of its header
// Further sendmail options PHP scripts pass (-i, -oi, -f SENDER, -F NAME) and recipients as arguments
// are understood. Exit status 0 only when the mail is kept or delivered; every refusal and failure is
// also a line of the error log, and kept mails are lines of the mail log that the panel's log viewer
// opens.
#include "LocalStore.h"
#include "MailLog.h"
#include "Message.h"
#include "RelayConfig.h"
#include "SmtpRelay.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <sysexits.h>
#include <unistd.h>
#include <vector>

using namespace sendmail;

namespace
{

struct Options {
    bool local = false;
    bool headerRecipients = false;
    std::string sender;
    std::vector<std::string> recipients;
    std::string error;
};

Options parseOptions(int argc, char** argv)
{
    Options o;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto valueOf = [&](size_t prefix) -> std::string {
            if (a.size() > prefix)
                return a.substr(prefix);
            if (i + 1 < argc)
                return argv[++i];
            o.error = "option " + a + " needs a value";
            return {};
        };
        if (optionsEnd || a.empty() || a[0] != '-') {
            o.recipients.push_back(a);
        } else if (a == "--") {
            optionsEnd = true;
        } else if (a == "-local") {
            o.local = true;
        } else if (a == "-t") {
            o.headerRecipients = true;
        } else if (a == "-i" || a.rfind("-o", 0) == 0) {
            // -i and -oi: a line of a single dot never ends the message here anyway; other -o options of
            // a full mail server have no meaning for this relay.
        } else if (a.rfind("-f", 0) == 0 || a.rfind("-r", 0) == 0) {
            o.sender = valueOf(2);
        } else if (a.rfind("-F", 0) == 0 || a.rfind("-B", 0) == 0 || a.rfind("-N", 0) == 0 || a.rfind("-R", 0) == 0 ||
                   a.rfind("-V", 0) == 0) {
            valueOf(2); // the sender's name, body type and delivery-notice wishes: not used
        } else {
            o.error = "unknown option " + a;
        }
        if (!o.error.empty())
            break;
    }
    if (o.sender.find_first_of("\r\n") != std::string::npos)
        o.error = "the sender holds a line break";
    return o;
}

struct Run {
    Place place;
    RelayConfig config;
    std::string errorLog, mailLog;

    // Reports a refusal or failure: on standard error (the caller's log) and in the error log.
    int fail(int status, const std::string& why)
    {
        std::fprintf(stderr, "sendmail: %s\n", why.c_str());
        if (!appendLogLine(errorLog, why))
            std::fprintf(stderr, "sendmail: cannot write the error log %s\n", errorLog.c_str());
        if (config.flag("debugmail"))
            appendLogLine(mailLog, "failed: " + why);
        return status;
    }
};

std::string joined(const std::vector<std::string>& list)
{
    std::string out;
    for (const std::string& s : list)
        out += (out.empty() ? "" : ", ") + s;
    return out;
}

int keep(Run& r, const std::string& message, const std::vector<std::string>& recipients)
{
    // In local mode the configuration names the mail folder where the server would be, in quotes.
    std::string folder = r.config.value("smtp_server");
    if (folder.empty() || folder[0] != '/')
        folder = r.place.rootDir + "/userdata/temp/email";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::string error;
    const std::string name = storeMail(folder, mailExtension(r.config.value("mail_extension")), message, &error);
    if (name.empty())
        return r.fail(EX_CANTCREAT, error);
    // The seventh word is the file's name: the log viewer opens the kept mail from its line.
    if (!appendLogLine(r.mailLog,
                       "kept " + std::to_string(message.size()) + " bytes as " + name + " for " + joined(recipients)))
        std::fprintf(stderr, "sendmail: the mail is kept as %s/%s, but the mail log %s cannot be written\n",
                     folder.c_str(), name.c_str(), r.mailLog.c_str());
    return EX_OK;
}

int send(Run& r, const Options& o, const std::string& message, const std::vector<HeaderField>& fields,
         const std::vector<std::string>& recipients)
{
    SmtpSettings s;
    s.server = r.config.value("smtp_server");
    s.port = r.config.value("smtp_port", "25");
    s.ssl = r.config.value("smtp_ssl", "none");
    s.user = r.config.value("auth_username");
    s.password = r.config.value("auth_password");
    s.pop3Server = r.config.value("pop3_server");
    s.pop3User = r.config.value("pop3_username");
    s.pop3Password = r.config.value("pop3_password");
    s.forceSender = r.config.value("force_sender");
    s.forceRecipient = r.config.value("force_recipient");
    s.hostname = r.config.value("hostname", "localhost");
    if (s.server.empty() || s.server[0] == '/')
        return r.fail(EX_CONFIG, "no SMTP server is set (smtp_server in " + r.place.programDir +
                                     "/sendmail.ini); choose one in the mail settings, or keep mail locally");
    if (s.password.size() >= 4096 || s.password.find_first_of("\r\n") != std::string::npos)
        return r.fail(EX_CONFIG, "the SMTP password is longer than 4095 characters or holds a line break");

    Envelope e;
    e.sender = o.sender;
    e.recipients = o.recipients;
    e.headerRecipients = o.headerRecipients;
    e.fromField = hasField(fields, "from");

    const std::string where = s.server + ":" + s.port;
    if (!s.pop3Server.empty()) {
        const std::string why = popBeforeSmtp(s);
        if (!why.empty())
            return r.fail(EX_UNAVAILABLE, "mail to " + joined(recipients) + " not sent: " + why);
    }
    bool tlsOffered = false;
    if (s.ssl == "auto") {
        const std::string why = probeStartTls(s, &tlsOffered);
        if (!why.empty())
            return r.fail(EX_UNAVAILABLE, "mail to " + joined(recipients) + " not sent: " + why);
    }
    const std::vector<std::string> args = msmtpArguments(s, e, tlsOffered);
    if (args.empty())
        return r.fail(EX_CONFIG, "unknown encryption \"" + s.ssl + "\" (smtp_ssl): none, auto, ssl or tls");
    std::string why = runMsmtp(r.place.programDir + "/msmtp", args, s.password, message);
    if (why.find("cannot use a secure authentication method") != std::string::npos)
        why += " (the password goes in the clear only to a server on this machine: choose an encryption in the"
               " mail settings)";
    if (!why.empty())
        return r.fail(EX_UNAVAILABLE, "mail to " + joined(recipients) + " not sent through " + where + ": " + why);
    if (r.config.flag("debugmail"))
        appendLogLine(r.mailLog, "sent " + std::to_string(message.size()) + " bytes through " + where + " for " +
                                     joined(recipients));
    return EX_OK;
}

} // namespace

int main(int argc, char** argv)
{
    // A caller or msmtp that goes away early is a failed delivery, reported, not a silent end.
    std::signal(SIGPIPE, SIG_IGN);
    Run r;
    const std::optional<Place> place = findPlace();
    if (!place) {
        std::fprintf(stderr, "sendmail: cannot find the program's own folder\n");
        return EX_OSERR;
    }
    r.place = *place;
    std::string configError;
    r.config = RelayConfig::read(r.place.programDir + "/sendmail.ini", &configError);
    r.errorLog = r.config.value("error_logfile", r.place.rootDir + "/userdata/logs/sendmail_error.log");
    r.mailLog = r.config.value("debug_logfile", r.place.rootDir + "/userdata/logs/mail_debug.log");

    const Options o = parseOptions(argc, argv);
    // The message is read before anything is refused, so that the caller's write never meets a closed pipe.
    const Input in = readInput(STDIN_FILENO);
    if (!o.error.empty())
        return r.fail(EX_USAGE, o.error);
    if (!in.error.empty())
        return r.fail(EX_IOERR, in.error);
    if (in.tooBig)
        return r.fail(EX_DATAERR, "message of " + std::to_string(in.totalRead) + " bytes refused: more than " +
                                      std::to_string(kMaxMessageBytes / (1024 * 1024)) + " MiB");
    if (in.bytes.empty())
        return r.fail(EX_DATAERR, "empty message refused");
    if (!o.local && !configError.empty())
        return r.fail(EX_CONFIG, configError);

    const std::vector<HeaderField> fields = headerFields(in.bytes);
    std::vector<std::string> recipients = o.recipients;
    if (o.headerRecipients || o.local)
        for (const std::string& a : headerRecipients(fields))
            recipients.push_back(a);
    if (recipients.empty())
        return r.fail(EX_DATAERR, "message without a recipient refused: no To, Cc or Bcc field and no address given");

    return o.local ? keep(r, in.bytes, recipients) : send(r, o, in.bytes, fields, recipients);
}
