// The stack's mail relay as PHP runs it: a copy of the built program in a tree's modules/sendmail with
// msmtp beside it and its sendmail.ini. Kept mail: each message whole and byte for byte in a new file of
// userdata/temp/email whose name begins with the date and time, also when mails come in the same
// second; refusals (no recipient, too big, no folder) keep nothing and are lines of the error log. Sent
// mail: through a real SMTP server on 127.0.0.1 with a login, POP-before-SMTP and the encryption choices
// the server allows; a refused or failed delivery ends non-zero with a line in the error log, and the
// password is on no command line.
#include "e2e/mail/SmtpSink.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using testsupport::readFile;

namespace
{

using IniValues = QList<QPair<QString, QString>>;

constexpr qsizetype kLimit = qsizetype{50} * 1024 * 1024;

class Relay
{
public:
    Relay()
    {
        tree.mkdir(QStringLiteral("userdata/temp/email"));
        tree.mkdir(QStringLiteral("userdata/logs"));
        tree.mkdir(QStringLiteral("modules/sendmail"));
        for (const auto& [from, to] : {QPair<QString, QString>{QStringLiteral(TAVRIX_SENDMAIL_PROGRAM), program()},
                                       {QStringLiteral("/usr/bin/msmtp"), dir() + QStringLiteral("/msmtp")}}) {
            EXPECT_TRUE(QFile::copy(from, to)) << from.toStdString();
            QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        configure({});
    }

    QString dir() const { return tree.file(QStringLiteral("modules/sendmail")); }
    QString program() const { return dir() + QStringLiteral("/sendmail"); }
    QString mailDir() const { return tree.file(QStringLiteral("userdata/temp/email")); }

    // sendmail.ini as a start writes it for local mail, with the given keys changed or added.
    void configure(const IniValues& changes)
    {
        IniValues v = {
            {QStringLiteral("smtp_server"), QLatin1Char('"') + mailDir() + QStringLiteral("/\"")},
            {QStringLiteral("smtp_port"), QStringLiteral("25")},
            {QStringLiteral("smtp_ssl"), QStringLiteral("none")},
            {QStringLiteral("auth_username"), QString()},
            {QStringLiteral("auth_password"), QString()},
            {QStringLiteral("pop3_server"), QString()},
            {QStringLiteral("force_sender"), QString()},
            {QStringLiteral("hostname"), QStringLiteral("localhost")},
            {QStringLiteral("mail_extension"), QStringLiteral("eml")},
            {QStringLiteral("error_logfile"), tree.file(QStringLiteral("userdata/logs/sendmail_error.log"))},
            {QStringLiteral("debug_logfile"), tree.file(QStringLiteral("userdata/logs/mail_debug.log"))},
            {QStringLiteral("debugmail"), QStringLiteral("0")},
        };
        for (const auto& [key, value] : changes) {
            auto it = std::find_if(v.begin(), v.end(), [&](const auto& kv) { return kv.first == key; });
            if (it != v.end())
                it->second = value;
            else
                v.append({key, value});
        }
        QByteArray ini = "#\r\n# generated\r\n#\r\n\r\n[sendmail]\r\n";
        for (const auto& [key, value] : v)
            ini += (key + QLatin1Char('=') + value).toUtf8() + "\r\n";
        tree.write(QStringLiteral("modules/sendmail/sendmail.ini"), ini);
    }

    struct Result {
        int code = -1;
        QByteArray stderrText;
    };
    Result run(const QStringList& args, const QByteArray& input) const
    {
        QProcess p;
        p.start(program(), args);
        if (!p.waitForStarted(30000))
            return {};
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(300000);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardError()};
    }

    // Every entry of the mail folder, hidden ones included.
    QStringList mails() const { return testsupport::entriesOf(mailDir()); }
    QByteArray errorLog() const { return tree.read(QStringLiteral("userdata/logs/sendmail_error.log")); }
    QByteArray mailLog() const { return tree.read(QStringLiteral("userdata/logs/mail_debug.log")); }

    testsupport::TempTree tree;
};

QByteArray mail(const QByteArray& headers, const QByteArray& body)
{
    return headers + "\n\n" + body;
}

// Every byte value, NUL and lone CR included, as a raw attachment would put them in.
QByteArray binaryBody()
{
    QByteArray b;
    for (int round = 0; round < 4; ++round)
        for (int c = 0; c < 256; ++c)
            b += static_cast<char>(c);
    return b + "\n.\nend\n";
}

// "yyyymmdd-hhmmss-uuuuuu-pid.eml", the date and time first.
const QRegularExpression kName(QStringLiteral("^(\\d{8}-\\d{6})-\\d{6}-\\d+(-\\d+)?\\.eml$"));

} // namespace

// One message at a time: what is kept, byte for byte, or refused with nothing kept.
TEST(SendmailLocal, KeepsEachMailWholeOrRefusesItWithNothingKept)
{
    const QByteArray big(kLimit, 'x');
    struct Case {
        const char* name;
        QStringList args;
        QByteArray input;
        bool kept;
        const char* error; // in the error log and on standard error when refused
    };
    const std::vector<Case> cases = {
        {"plain", {"-local"}, mail("To: Bob <bob@site.test>\nSubject: hi", "Line one\nLine two\n"), true, ""},
        {"a line of one dot does not end it", {"-local", "-i"}, mail("To: a@site.test", "one\n.\ntwo\n"), true, ""},
        {"binary attachment",
         {"-local"},
         mail("To: a@site.test\nContent-Type: application/octet-stream", binaryBody()),
         true,
         ""},
        {"recipient as argument, -f sender",
         {"-local", "-f", "me@site.test", "--", "c@site.test"},
         mail("Subject: no header recipient", "x\n"),
         true,
         ""},
        {"exactly 50 MiB", {"-local"}, "To: a@site.test\n\n" + big.left(kLimit - 17), true, ""},
        {"one byte more than 50 MiB",
         {"-local"},
         "To: a@site.test\n\n" + big.left(kLimit - 16),
         false,
         "more than 50 MiB"},
        {"no recipient",
         {"-local"},
         mail("Subject: to nobody\nTo: undisclosed-recipients:;", "x\n"),
         false,
         "without a recipient"},
        {"empty", {"-local"}, QByteArray(), false, "empty message"},
        {"unknown option", {"-local", "-X", "/tmp/log"}, mail("To: a@site.test", "x\n"), false, "unknown option -X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Relay r;
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        const Relay::Result res = r.run(c.args, c.input);
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);
        const QStringList files = r.mails();
        if (!c.kept) {
            EXPECT_NE(res.code, 0);
            EXPECT_TRUE(files.isEmpty()) << files.join(' ').toStdString();
            EXPECT_TRUE(r.errorLog().contains(c.error)) << r.errorLog().toStdString();
            EXPECT_TRUE(res.stderrText.contains(c.error)) << res.stderrText.toStdString();
            EXPECT_TRUE(r.mailLog().isEmpty());
            continue;
        }
        EXPECT_EQ(res.code, 0) << res.stderrText.toStdString();
        ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString(); // and no temporary left beside it
        const auto m = kName.match(files[0]);
        ASSERT_TRUE(m.hasMatch()) << files[0].toStdString();
        const QDateTime named = QDateTime::fromString(m.captured(1), QStringLiteral("yyyyMMdd-HHmmss"));
        EXPECT_TRUE(named >= before && named <= after) << m.captured(1).toStdString();
        EXPECT_TRUE(readFile(r.mailDir() + '/' + files[0]) == c.input);
        EXPECT_TRUE(r.errorLog().isEmpty()) << r.errorLog().toStdString();
        // The log viewer opens the mail its line names in the seventh word.
        const QList<QByteArray> words = r.mailLog().trimmed().split(' ');
        ASSERT_GE(words.size(), 7) << r.mailLog().toStdString();
        EXPECT_EQ(QString::fromUtf8(words[6]), files[0]);
    }
}

// Mails that come together, as a page that sends several at once makes them: each its own file, none
// lost or mixed, also within one second.
TEST(SendmailLocal, MailsOfTheSameSecondGetFilesOfTheirOwn)
{
    Relay r;
    int batches = 0;
    bool sameSecond = false;
    int sent = 0;
    QList<QByteArray> expected;
    while (!sameSecond && batches < 10) {
        ++batches;
        std::vector<std::unique_ptr<QProcess>> running;
        for (int i = 0; i < 8; ++i) {
            const QByteArray m =
                mail("To: a@site.test\nSubject: mail " + QByteArray::number(sent),
                     "body " + QByteArray::number(sent) + "\n" + QByteArray(4096 * (i + 1), 'y') + "\n");
            ++sent;
            expected << m;
            auto p = std::make_unique<QProcess>();
            p->start(r.program(), {QStringLiteral("-local")});
            ASSERT_TRUE(p->waitForStarted(30000));
            p->write(m);
            p->closeWriteChannel();
            running.push_back(std::move(p));
        }
        for (auto& p : running) {
            ASSERT_TRUE(p->waitForFinished(120000));
            EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        }
        QMap<QString, int> perSecond;
        for (const QString& f : r.mails())
            ++perSecond[kName.match(f).captured(1)];
        for (int n : perSecond)
            sameSecond = sameSecond || n > 1;
    }
    EXPECT_TRUE(sameSecond) << "no two mails of " << batches << " batches came in one second";
    QList<QByteArray> kept;
    for (const QString& f : r.mails()) {
        EXPECT_TRUE(kName.match(f).hasMatch()) << f.toStdString();
        kept << readFile(r.mailDir() + '/' + f);
    }
    std::sort(kept.begin(), kept.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_TRUE(kept == expected) << kept.size() << " files for " << expected.size() << " mails";
    EXPECT_EQ(r.mailLog().count('\n'), sent);
}

// A mail folder that cannot be written: a non-zero status, the cause in the error log, nothing kept.
TEST(SendmailLocal, UnwritableMailFolderIsAnError)
{
    Relay r;
    QDir(r.mailDir()).removeRecursively();
    r.tree.write(QStringLiteral("userdata/temp/email"), "a file where the folder belongs");
    const Relay::Result res = r.run({QStringLiteral("-local")}, mail("To: a@site.test", "x\n"));
    EXPECT_NE(res.code, 0);
    EXPECT_EQ(r.tree.read(QStringLiteral("userdata/temp/email")), "a file where the folder belongs");
    EXPECT_TRUE(r.errorLog().contains("cannot write in the mail folder")) << r.errorLog().toStdString();
}

// Through a real SMTP server with a login and a POP3 server in front, one case at a time.
TEST(SendmailSmtp, DeliversWithTheLoginOrFailsWithTheCauseLogged)
{
    Relay r;
    e2e::SmtpSink sink;
    const int smtp = e2e::freePort(), pop = e2e::freePort();
    const QString password = QStringLiteral("Pw-93q'x $secret");
    ASSERT_TRUE(sink.start(r.tree.file(QStringLiteral("sink")), smtp, QStringLiteral("mailer:") + password, pop,
                           QStringLiteral("popper:pop-pw")))
        << sink.output().toStdString();

    const IniValues server = {
        {QStringLiteral("smtp_server"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("smtp_port"), QString::number(smtp)},
        {QStringLiteral("auth_username"), QStringLiteral("mailer")},
        {QStringLiteral("auth_password"), password},
    };
    const QByteArray message = mail("From: Web <web@site.test>\nTo: Bob <bob@site.test>\nCc: carol@site.test\n"
                                    "Bcc: dave@site.test\nSubject: report",
                                    binaryBody());
    struct Case {
        const char* name;
        IniValues ini;
        QStringList args;
        QStringList envelope; // login, sender, recipients; empty when nothing may arrive
        const char* error;
    };
    const QStringList everyone = {QStringLiteral("bob@site.test"), QStringLiteral("carol@site.test"),
                                  QStringLiteral("dave@site.test")};
    const std::vector<Case> cases = {
        {"login, no encryption", {}, {"-t", "-i"}, QStringList{"mailer", "web@site.test"} + everyone, ""},
        {"POP3 login first",
         {{"pop3_server", "127.0.0.1:" + QString::number(pop)},
          {"pop3_username", "popper"},
          {"pop3_password", "pop-pw"}},
         {"-t"},
         QStringList{"mailer", "web@site.test"} + everyone,
         ""},
        {"automatic STARTTLS, none offered",
         {{"smtp_ssl", "auto"}},
         {"-t"},
         QStringList{"mailer", "web@site.test"} + everyone,
         ""},
        {"sender from -f",
         {},
         {"-t", "-f", "bounce@site.test"},
         QStringList{"mailer", "bounce@site.test"} + everyone,
         ""},
        {"forced sender",
         {{"force_sender", "forced@site.test"}},
         {"-t", "-fbounce@site.test"},
         QStringList{"mailer", "forced@site.test"} + everyone,
         ""},
        {"STARTTLS required, none offered", {{"smtp_ssl", "tls"}}, {"-t"}, {}, "STARTTLS"},
        {"wrong password", {{"auth_password", "not-it"}}, {"-t"}, {}, "authentication failed"},
        {"POP3 login refused",
         {{"pop3_server", "127.0.0.1:" + QString::number(pop)},
          {"pop3_username", "popper"},
          {"pop3_password", "wrong"}},
         {"-t"},
         {},
         "refused the login"},
        {"no server set", {{"smtp_server", QString()}}, {"-t"}, {}, "no SMTP server"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IniValues ini = server;
        ini += c.ini;
        r.configure(ini);
        const int before = sink.count();
        const qsizetype logBefore = r.errorLog().size();
        const Relay::Result res = r.run(c.args, message);
        if (c.envelope.isEmpty()) {
            EXPECT_NE(res.code, 0);
            const QByteArray added = r.errorLog().mid(logBefore);
            EXPECT_EQ(added.count('\n'), 1) << added.toStdString();
            EXPECT_TRUE(added.contains(c.error)) << added.toStdString();
            EXPECT_FALSE(added.contains(password.toUtf8()) || res.stderrText.contains(password.toUtf8()));
            EXPECT_EQ(sink.count(), before);
            continue;
        }
        ASSERT_EQ(res.code, 0) << res.stderrText.toStdString() << sink.output().toStdString();
        const e2e::SmtpSink::Received got = sink.wait(before + 1);
        EXPECT_EQ(got.envelope, c.envelope);
        const qsizetype bodyAt = got.message.indexOf("\r\n\r\n");
        const QByteArray head = got.message.left(bodyAt);
        EXPECT_FALSE(head.contains("Bcc:")) << head.toStdString();
        if (c.envelope.contains(QStringLiteral("forced@site.test"))) {
            EXPECT_TRUE(head.contains("From: forced@site.test")) << head.toStdString();
        }
        // The body arrives whole, every byte, with SMTP's line ends.
        QByteArray body = binaryBody();
        EXPECT_TRUE(got.message.mid(bodyAt + 4) == body.replace("\n", "\r\n"));
    }
    EXPECT_EQ(sink.popLog(), "popper ok\npopper refused\n");
    EXPECT_TRUE(sink.leaks().isEmpty()) << sink.leaks().toStdString();
}
