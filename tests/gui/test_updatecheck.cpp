// The update check against an update server on this machine: what the query asks, which answers
// announce a version (the update window and the balloon), and what is never asked or never read.

#include "TrayMenuFixture.h"
#include "app/UpdateCheck.h"
#include "core/IniFile.h"
#include "core/Text.h"
#include "platform/Drives.h"
#include "support/TestSupport.h"
#include "windows/TForm10.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace
{

// An HTTP server on 127.0.0.1 that records each request and answers it with the status and body the
// test gives; a request arriving while none is given waits for answer().
class UpdateServer
{
public:
    struct Request {
        QString path;
        QMap<QString, QString> headers; // names in lower case
    };
    QList<Request> requests;

    UpdateServer()
    {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { read(s); });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }

    // Answers the latest waiting request, or the next one to come.
    void answer(int status, const QByteArray& body)
    {
        replies_.append({status, body});
        flush();
    }
    qsizetype waiting() const { return waiting_.size(); }
    // Waiting requests whose client is still connected.
    qsizetype waitingConnected() const
    {
        return std::count_if(waiting_.begin(), waiting_.end(), [](const QPointer<QTcpSocket>& s) {
            return s && s->state() == QAbstractSocket::ConnectedState;
        });
    }

private:
    void read(QTcpSocket* s)
    {
        QByteArray& buf = buffers_[s];
        buf += s->readAll();
        const qsizetype end = buf.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = buf.left(end).split('\n');
        Request r;
        r.path = QString::fromUtf8(lines[0].split(' ').value(1));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                r.headers.insert(QString::fromLatin1(lines[i].left(colon)).toLower(),
                                 QString::fromLatin1(lines[i].mid(colon + 1)).trimmed());
        }
        buffers_.remove(s);
        requests << r;
        waiting_ << s;
        flush();
    }
    void flush()
    {
        while (!replies_.isEmpty() && !waiting_.isEmpty()) {
            QTcpSocket* s = waiting_.takeLast();
            const auto [status, body] = replies_.takeFirst();
            if (!s || s->state() != QAbstractSocket::ConnectedState)
                continue;
            s->write(QStringLiteral("HTTP/1.1 %1 X\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
                                    "%2\r\nConnection: close\r\n\r\n")
                         .arg(status)
                         .arg(body.size())
                         .toLatin1() +
                     body);
            s->disconnectFromHost();
        }
    }

    QTcpServer server_;
    QMap<QTcpSocket*, QByteArray> buffers_;
    QList<QPointer<QTcpSocket>> waiting_;
    QList<std::pair<int, QByteArray>> replies_;
};

struct UpdatePanel : traytest::MenuPanel {
    UpdateServer server;
    TForm10 form10;

    UpdatePanel()
    {
        f.AppTitle = QStringLiteral("Tavrix");
        f.WinDir = QStringLiteral("/");
        f.InstallKey = QStringLiteral("AbC123");
        f.KnownVersion = 543;
        paneltest::setIni(tree.tree, tree.init(), QStringLiteral("updateserver"), server.address());
        set(QStringLiteral("balloon"), QStringLiteral("1"));
        set(QStringLiteral("favorite"), QStringLiteral("0"));
    }
    ~UpdatePanel() { form10.hide(); }

    // One tick of the hourly timer, answered with status and body; true once the answer was read.
    bool tick(int status, const QByteArray& body)
    {
        const qsizetype before = server.requests.size();
        f.Timer1Timer(&f);
        if (!testsupport::waitUntil([&] { return server.requests.size() > before; }))
            return false;
        server.answer(status, body);
        return testsupport::waitUntil([&] { return f.UpdateReply == nullptr; });
    }
    QStringList memoLines() const { return form10.Memo1->toPlainText().split(QLatin1Char('\n')); }
};

} // namespace

TEST(UpdateAnswer, OnlyAThreeDigitVersionAboveTheKnownOneWithTheFlagDAnnounces)
{
    const struct {
        const char* body;
        bool announced;
        int version;
    } cases[] = {
        {"544First%Second%Thirdd", true, 544},
        {" \r\n544 Changes d \r\n", true, 544}, // blanks and line ends around the answer go
        {"544Changesd", true, 544},
        {"543Changesd", false, 543}, // not above the known version
        {"544ChangesD", false, 544}, // the flag is a lower-case d
        {"544Changesx", false, 544},
        {"5a4Changesd", false, 0}, // not three digits: version 0
        {"+54Changesd", false, 0},
        {"abcd", false, 0},
        {"", false, 0},
        {"54d", false, 0},   // fewer than four characters: ignored
        {"544d", true, 544}, // no change text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const update::Answer a = update::parseAnswer(QString::fromUtf8(c.body));
        EXPECT_EQ(update::announces(a, 543), c.announced);
        EXPECT_EQ(a.version, c.version);
    }
    EXPECT_EQ(update::parseAnswer(QStringLiteral("544 First% Second %Third d")).text,
              QStringLiteral("First\n Second \nThird"));
    EXPECT_EQ(update::versionLabel(544), QStringLiteral("5.4.4"));
    EXPECT_EQ(update::versionLabel(7), QStringLiteral("0.0.7"));
}

TEST(UpdateCheck, QueryCarriesKeyVolumeHashAndLanguage)
{
    UpdatePanel p;
    ASSERT_TRUE(p.tick(200, "543Nothing newd"));
    ASSERT_EQ(p.server.requests.size(), 1);
    const UpdateServer::Request& r = p.server.requests[0];
    // The root file system's id as coreutils shows it, its first word in eight hex digits, through md5sum.
    QProcess shell;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")); // the panel's own PATH is the tree's
    shell.setProcessEnvironment(env);
    shell.start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         QStringLiteral("printf %s \"$(printf %016X 0x$(stat -f -c %i /) | cut -c1-8)\" | md5sum | cut -c1-32")});
    ASSERT_TRUE(shell.waitForFinished(10000));
    const QString hash = QString::fromLatin1(shell.readAllStandardOutput()).trimmed();
    ASSERT_EQ(hash.size(), 32);
    EXPECT_EQ(r.path, QStringLiteral("/update/key/abc123t-a") + hash + QStringLiteral("/English"));
    // Known vectors (printf %s 0A1B2C3D | md5sum; printf %s 00000001 | md5sum).
    EXPECT_EQ(update::volumeHash(0x0A1B2C3Du).toLower(), QStringLiteral("71cfc9c437d4ba59ac8b267459c6dc71"));
    EXPECT_EQ(update::volumeHash(1).toLower(), QStringLiteral("ced165163e51e06e01dc44c35fea3eaf"));
    EXPECT_EQ(r.headers.value(QStringLiteral("user-agent")),
              QStringLiteral("Mozilla/5.0 (Windows NT 6.1; WOW64; rv:11.0) Gecko/20100101 Firefox/11.0"));
    EXPECT_EQ(r.headers.value(QStringLiteral("accept-language")),
              QStringLiteral("ru-ru,ru;q=0.8,en-us;q=0.5,en;q=0.3"));
    EXPECT_EQ(r.headers.value(QStringLiteral("connection")).toLower(), QStringLiteral("close"));
    EXPECT_FALSE(p.form10.isVisible());
    EXPECT_EQ(p.f.KnownVersion, 543);
}

TEST(UpdateCheck, ANewerVersionShowsTheWindowAndTheBalloonOnce)
{
    UpdatePanel p;
    bool read = false;
    QByteArray err = testsupport::captureStderr([&] { read = p.tick(200, "544First%Second%Thirdd"); });
    ASSERT_TRUE(read);
    EXPECT_TRUE(p.form10.isVisible());
    EXPECT_EQ(p.form10.Label4->text(), QStringLiteral("5.4.4"));
    EXPECT_EQ(p.memoLines(), QStringList({"First", "Second", "Third"}));
    EXPECT_EQ(p.f.KnownVersion, 544);
    EXPECT_TRUE(err.contains("Tavrix (Information): A new version is available")) << err.constData();
    EXPECT_EQ(p.form10.windowTitle(), QStringLiteral("A new version is available"));

    // The same version again in this run announces nothing.
    p.form10.hide();
    p.form10.Memo1->clear();
    err = testsupport::captureStderr([&] { read = p.tick(200, "544First%Second%Thirdd"); });
    ASSERT_TRUE(read);
    EXPECT_FALSE(p.form10.isVisible());
    EXPECT_TRUE(p.form10.Memo1->toPlainText().isEmpty());
    EXPECT_FALSE(err.contains("new version")) << err.constData();
}

TEST(UpdateCheck, WithoutBalloonsTheWindowStillShows)
{
    UpdatePanel p;
    p.set(QStringLiteral("balloon"), QStringLiteral("0"));
    bool read = false;
    const QByteArray err = testsupport::captureStderr([&] { read = p.tick(200, "550Faster startsd"); });
    ASSERT_TRUE(read);
    EXPECT_TRUE(p.form10.isVisible());
    EXPECT_EQ(p.form10.Label4->text(), QStringLiteral("5.5.0"));
    EXPECT_FALSE(err.contains("new version")) << err.constData();
}

TEST(UpdateCheck, OnlyAnHttp200AnswerIsRead)
{
    UpdatePanel p;
    p.f.KnownVersion = 0;
    // An error page would read as version 4.0.4 with the flag "d".
    ASSERT_TRUE(p.tick(404, "404 page not found"));
    ASSERT_TRUE(p.tick(500, "599Brokend"));
    EXPECT_FALSE(p.form10.isVisible());
    EXPECT_EQ(p.f.KnownVersion, 0);
    ASSERT_TRUE(p.tick(200, "404 page not found"));
    EXPECT_TRUE(p.form10.isVisible());
    EXPECT_EQ(p.form10.Label4->text(), QStringLiteral("4.0.4"));
}

TEST(UpdateCheck, ANewTickAbandonsTheUnansweredQuery)
{
    UpdatePanel p;
    p.f.Timer1Timer(&p.f);
    ASSERT_TRUE(testsupport::waitUntil([&] { return p.server.waiting() == 1; }));
    ASSERT_TRUE(p.tick(200, "544Seconds answerd"));
    // The first query's connection was dropped: nothing it could still bring is read.
    EXPECT_TRUE(testsupport::waitUntil([&] { return p.server.waitingConnected() == 0; }));
    EXPECT_EQ(p.f.KnownVersion, 544);
    EXPECT_EQ(p.memoLines(), QStringList({"Seconds answer"}));
}

TEST(UpdateCheck, NoQueryWithFavouritesOnlyOrFromACd)
{
    for (const bool cd : {false, true}) {
        SCOPED_TRACE(cd ? "run from a CD" : "favourites on");
        UpdatePanel p;
        if (cd)
            p.f.RootDriveType = platform::kDriveCdRom;
        else
            p.set(QStringLiteral("favorite"), QStringLiteral("1"));
        p.f.Timer1Timer(&p.f);
        EXPECT_EQ(p.f.UpdateReply, nullptr);
        EXPECT_EQ(p.f.HttpCli1, nullptr);
    }
}

TEST(UpdateCheck, TheServerIsTheInstallationsOwnOrTheDefault)
{
    UpdatePanel p;
    EXPECT_EQ(update::serverOf(p.tree.root()), p.server.address());
    paneltest::setIni(p.tree.tree, p.tree.init(), QStringLiteral("updateserver"), QString());
    EXPECT_EQ(update::serverOf(p.tree.root()), update::kDefaultServer);
    EXPECT_EQ(update::queryUrl(QStringLiteral("https://u.example.org/"), QStringLiteral("KEY"), QStringLiteral("AB"),
                               QStringLiteral("Russian")),
              QStringLiteral("https://u.example.org/update/key/keyt-aab/Russian"));
}

TEST(UpdateCheck, APanelEndingWithAQueryUnderWayEndsCleanly)
{
    auto p = std::make_unique<UpdatePanel>();
    p->f.Timer1Timer(&p->f);
    ASSERT_TRUE(testsupport::waitUntil([&] { return p->server.waiting() == 1; }));
    p->form10.hide();
    p.reset(); // the main window goes while its query waits for the answer
    QCoreApplication::processEvents();
    EXPECT_EQ(Form10, nullptr);
}
