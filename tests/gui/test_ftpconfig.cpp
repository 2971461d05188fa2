#include "ConfigStageFixture.h"

#include "servers/FtpConfig.h"

#include <QCryptographicHash>
#include <QDir>
#include <QXmlStreamReader>

#include <functional>

namespace
{

const char* const kList = "userdata/profiles/Default_ftpusers.txt";
const char* const kTarget = "modules/ftp/FileZilla Server.xml";

QByteArray md5(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

class FtpConfigTest : public ConfigStageTest
{
protected:
    void SetUp() override
    {
        ConfigStageTest::SetUp();
        tree.write("modules/ftp/ftp", "");
        tree.write("userdata/config/ftp_server.xml", "  <Server ip=\"%IP%\" port=\"%port%\" implicit=\"%sftpport%\">\n"
                                                     "\t<Tls key=\"%key%\" crt=\"%crt%\"/>\n"
                                                     "<Times command=\"%commandtimeout%\" connect=\"%connecttimeout%\" "
                                                     "web=\"%httpport%\"/>\n"
                                                     "<Users>\n");
        tree.write("userdata/config/ftp_vhost.xml", "<User Name=\"%user%\">\n"
                                                    "    %pass%\n"
                                                    "<Home Dir=\"%dir%\" write=\"%rights%\"/>\n"
                                                    "</User>\n");
    }
    QByteArray target() const { return tree.read(kTarget); }
};

TEST_F(FtpConfigTest, GoldenFile)
{
    set({{"ip", "*"}, {"progdir", "d:\\stack"}, {"sprogdir", "d:/stack"}});
    tree.write(kList, ".;off;pw;rw;/srv/off\n"
                      ":;alice;-;rw;%progdir%\\home\\ftp\n"
                      "\n"
                      "\":\";bob;\"pa ss;word\";ro;\"%PROGDIR%\\home\\ftp\"\n"
                      ":;\"a&<b>\"\"c\";secret;RW;/srv/a&b\"<c>\n"
                      ":;four;pw;rw\n"
                      ":;six;pw;rw;/x;more\n"
                      ":;;pw;rw;/x\n"     // empty login: the ";;" merges, four cells
                      ":;nopass;;rw;/x\n" // empty password: likewise
                      ":;emptydir;pw;rw;\"\"\n"
                      ":;carol;pw;r;/srv/carol\n");
    ASSERT_TRUE(WriteFtpConfig("Default"));
    const QByteArray expected = "<!--\n#\n# Generated file\n#\n-->\n"
                                "<Server ip=\"*\" port=\"2121\" implicit=\"990\">\n"
                                "<Tls key=\"d:\\stack/userdata/config/server.key\" "
                                "crt=\"d:\\stack/userdata/config/server.crt\"/>\n"
                                "<Times command=\"300\" connect=\"30\" web=\"%httpport%\"/>\n"
                                "<Users>\n"
                                "<User Name=\"alice\">\n"
                                "\n"
                                "<Home Dir=\"d:/stack/home/ftp\" write=\"1\"/>\n"
                                "</User>\n"
                                "<User Name=\"bob\">\n"
                                "<Option Name=\"Pass\">" +
                                md5("pa ss;word") +
                                "</Option>\n"
                                "<Home Dir=\"d:/stack/home/ftp\" write=\"0\"/>\n"
                                "</User>\n"
                                "<User Name=\"a&amp;&lt;b&gt;&quot;c\">\n"
                                "<Option Name=\"Pass\">" +
                                md5("secret") +
                                "</Option>\n"
                                "<Home Dir=\"/srv/a&amp;b&quot;&lt;c&gt;\" write=\"0\"/>\n"
                                "</User>\n"
                                "<User Name=\"carol\">\n"
                                "<Option Name=\"Pass\">" +
                                md5("pw") +
                                "</Option>\n"
                                "<Home Dir=\"/srv/carol\" write=\"0\"/>\n"
                                "</User>\n"
                                "</Users></FileZillaServer>\n";
    EXPECT_EQ(target(), expected);
    EXPECT_EQ(mode(kTarget), 0600);
    EXPECT_EQ(log(), "Writing the FTP server configuration\n");
}

TEST_F(FtpConfigTest, PasswordElementIsLowerHexMd5OfUtf8)
{
    const QString element = ftpPasswordElement(QStringLiteral("пароль"));
    EXPECT_EQ(element, "<Option Name=\"Pass\">" + md5(QStringLiteral("пароль").toUtf8()) + "</Option>");
    EXPECT_EQ(ftpPasswordElement(QStringLiteral("пароль")), element);
    EXPECT_TRUE(QRegularExpression("^<Option Name=\"Pass\">[0-9a-f]{32}</Option>$").match(element).hasMatch());
    // A login or password holding a placeholder name is taken as typed.
    const auto block = ftpUserBlock({":", "%dir%", "%user%", "rw", "/srv"}, {"%user%|%pass%|%dir%"});
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->value(0), "%dir%|" + ftpPasswordElement("%user%") + "|/srv");
}

TEST_F(FtpConfigTest, NoFileWithoutServerInputsOrUsers)
{
    struct Case {
        const char* what;
        std::function<void()> prepare;
    };
    const std::vector<Case> cases = {
        {"switched off",
         [] {
             set({{"ftp", "0"}});
         }},
        {"switched off by word",
         [] {
             set({{"ftp", "false"}});
         }},
        {"no program", [&] { QFile::remove(tree.file("modules/ftp/ftp")); }},
        {"no user list", [&] { QFile::remove(tree.file(kList)); }},
        {"no server template", [&] { QFile::remove(tree.file("userdata/config/ftp_server.xml")); }},
        {"no user template", [&] { QFile::remove(tree.file("userdata/config/ftp_vhost.xml")); }},
        {"only disabled users", [&] { tree.write(kList, ".;a;pw;rw;/x\n\"x\";b;pw;rw;/x\n"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray server = testsupport::readFile(tree.file("userdata/config/ftp_server.xml"));
        const QByteArray user = testsupport::readFile(tree.file("userdata/config/ftp_vhost.xml"));
        tree.write(kList, ":;a;pw;rw;/x\n");
        tree.write(kTarget, "old");
        c.prepare();
        EXPECT_TRUE(WriteFtpConfig("Default"));
        EXPECT_FALSE(exists(kTarget));
        set({{"ftp", "1"}});
        tree.write("modules/ftp/ftp", "");
        if (!server.isEmpty())
            tree.write("userdata/config/ftp_server.xml", server);
        if (!user.isEmpty())
            tree.write("userdata/config/ftp_vhost.xml", user);
    }
}

TEST_F(FtpConfigTest, FailureLogsCauseAndKeepsTarget)
{
    tree.write(kList, ":;a;pw;rw;%progdir%/x\n");
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::function<void()> undo;
        QString cause;
    };
    const std::vector<Case> cases = {
        {"ftp not a boolean",
         [] {
             set({{"ftp", "maybe"}});
         },
         [] {
             set({{"ftp", "1"}});
         },
         "setting \"ftp\" is not a boolean: \"maybe\""},
        {"absent server key", [] { core::globals().Settings.Remove("sftpport"); },
         [] {
             set({{"sftpport", "990"}});
         },
         "setting \"sftpport\" is missing"},
        {"absent key of the folder's placeholders", [] { core::globals().Settings.Remove("redisport"); },
         [] {
             set({{"redisport", "6379"}});
         },
         "setting \"redisport\" is missing"},
        {"unreadable user template",
         [&] {
             QFile::remove(tree.file("userdata/config/ftp_vhost.xml"));
             tree.mkdir("userdata/config/ftp_vhost.xml");
         },
         [] {}, "cannot read " + tree.file("userdata/config/ftp_vhost.xml")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearLog();
        tree.write(kTarget, "old");
        c.prepare();
        EXPECT_FALSE(WriteFtpConfig("Default"));
        EXPECT_EQ(target(), "old");
        EXPECT_TRUE(log().contains("WriteFtpConfig: " + c.cause)) << log().toStdString();
        c.undo();
    }
}

struct ParsedUser {
    QString name, pass, dir, write;
};

// Reads the server's file as the server would: every user with its password digest, home and rights.
std::vector<ParsedUser> parseUsers(const QByteArray& xml, QString* error)
{
    std::vector<ParsedUser> users;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement())
            continue;
        if (r.name() == QLatin1String("User")) {
            users.push_back({r.attributes().value("Name").toString(), {}, {}, {}});
        } else if (r.name() == QLatin1String("Permission") && !users.empty()) {
            users.back().dir = r.attributes().value("Dir").toString();
        } else if (r.name() == QLatin1String("Option") && !users.empty()) {
            const QString option = r.attributes().value("Name").toString();
            if (option == QLatin1String("Pass"))
                users.back().pass = r.readElementText();
            else if (option == QLatin1String("FileWrite"))
                users.back().write = r.readElementText();
        }
    }
    *error = r.hasError() ? r.errorString() : QString();
    return users;
}

TEST_F(FtpConfigTest, ShippedTemplatesGiveAParsableDocument)
{
    shipTemplate("ftp_server.xml");
    shipTemplate("ftp_vhost.xml");
    // A notice with "--" must not end the comment early.
    set({{"sv288", "made by -- the panel"},
         {"progdir", tree.path() + "/R&D <new>"},
         {"sprogdir", tree.path() + "/R&D <new>"}});
    tree.write(kList, ":;\"Tom & \"\"Jerry\"\" <cat>\";\"p;w d\";rw;\"%progdir%/home & away\"\n"
                      ":;anon;-;ro;/srv/ftp\n");
    ASSERT_TRUE(WriteFtpConfig("Default"));

    QString error;
    const std::vector<ParsedUser> users = parseUsers(target(), &error);
    EXPECT_EQ(error, QString());
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0].name, "Tom & \"Jerry\" <cat>");
    EXPECT_EQ(users[0].pass, QString::fromLatin1(md5("p;w d")));
    EXPECT_EQ(users[0].dir, tree.path() + "/R&D <new>/home & away");
    EXPECT_EQ(users[0].write, "1");
    EXPECT_EQ(users[1].name, "anon");
    EXPECT_EQ(users[1].pass, QString());
    EXPECT_EQ(users[1].dir, "/srv/ftp");
    EXPECT_EQ(users[1].write, "0");

    const QString text = QString::fromUtf8(target());
    EXPECT_FALSE(text.contains("%")) << text.toStdString();
    EXPECT_TRUE(text.contains(">2121</Item>")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("</Users></FileZillaServer>\n"));
    EXPECT_EQ(mode(kTarget), 0600);
}

} // namespace
