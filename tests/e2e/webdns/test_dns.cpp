#include "StackTree.h"

#include "servers/DnsConfig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QUdpSocket>
#include <QtEndian>

using namespace webdns_e2e;

namespace
{

class DnsE2ETest : public StackTreeTest
{
public:
    void SetUp() override
    {
        StackTreeTest::SetUp();
        shipTemplate("Bind-9.18_server.conf");
        shipTemplate("Bind-9.18_zone.conf");
        tree.mkdir("userdata/Bind-9.18_work"); // the panel makes it at the start
        set({{"dnsdriver", "Bind-9.18"}, {"dns_log", "1"}, {"ip", "127.0.0.1"}});
    }
    QString data() const { return tree.file("userdata/Bind-9.18"); }
};

// named's own checks load dns.conf with every zone statement and every zone file it names.
TEST_F(DnsE2ETest, NamedAcceptsTheConfigurationAndEveryZone)
{
    const QString checkconf = findProgram({"/usr/bin/named-checkconf", "/usr/sbin/named-checkconf"});
    const QString checkzone = findProgram({"/usr/bin/named-checkzone", "/usr/sbin/named-checkzone"});
    if (checkconf.isEmpty() || checkzone.isEmpty())
        GTEST_SKIP() << "named-checkconf or named-checkzone is not installed";
    for (const char* ip : {"127.0.0.1", "*"}) {
        set({{"ip", ip}});
        ASSERT_TRUE(WriteDnsConfig(tables(), "60")) << log().toStdString();
        QString out;
        EXPECT_EQ(runToEnd(checkconf, {"-z", data() + "/dns.conf"}, &out), 0) << ip << "\n" << out.toStdString();
        const QStringList zones = QDir(data() + "/zones").entryList(QDir::Files, QDir::Name);
        EXPECT_EQ(zones.size(), 8) << zones.join(' ').toStdString();
        for (const QString& file : zones) {
            const QString zone = file.chopped(QStringLiteral("_zone.conf").size());
            EXPECT_EQ(runToEnd(checkzone, {"-i", "full", zone, data() + "/zones/" + file}, &out), 0)
                << zone.toStdString() << "\n"
                << out.toStdString();
        }
    }
}

// The IPv4 addresses of the A records in named's answer to a query for name, or "no answer".
QString askA(int port, const QString& name)
{
    QByteArray q;
    q += QByteArray::fromHex("4b1d01000001000000000000"); // id, recursion desired, one question
    for (const QString& label : name.split('.')) {
        q += char(label.size());
        q += label.toLatin1();
    }
    q += QByteArray::fromHex("0000010001"); // root, type A, class IN
    QUdpSocket s;
    s.writeDatagram(q, QHostAddress::LocalHost, static_cast<quint16>(port));
    if (!s.waitForReadyRead(3000))
        return "no answer";
    QByteArray r(static_cast<int>(s.pendingDatagramSize()), 0);
    s.readDatagram(r.data(), r.size());
    const auto u16 = [&](qsizetype at) { return qFromBigEndian<quint16>(r.constData() + at); };
    if (r.size() < 12 || (u16(2) & 0x000f) != 0)
        return QStringLiteral("rcode %1").arg(r.size() < 12 ? -1 : u16(2) & 0x000f);
    qsizetype at = q.size(); // the question comes back unchanged
    QStringList addresses;
    for (int i = 0; i < u16(6) && at + 12 <= r.size(); ++i) {
        at += (static_cast<quint8>(r.at(at)) & 0xc0) == 0xc0 ? 2 : r.indexOf('\0', at) + 1 - at;
        const quint16 type = u16(at), length = u16(at + 8);
        if (type == 1 && length == 4)
            addresses << QHostAddress(qFromBigEndian<quint32>(r.constData() + at + 10)).toString();
        at += 10 + length;
    }
    return addresses.join(' ');
}

// The real name server, started the way the panel starts it, answers for the sites, the one-label
// names, the aliases and any name below a group. Two lines differ: the port, as 53 needs privileges
// and may be taken, and the validation of outside answers, whose trust anchors named would fetch from
// the root servers at once: a test talks to nothing beyond this machine.
TEST_F(DnsE2ETest, NamedAnswersFromTheGeneratedFiles)
{
    const QString named = findProgram({"/usr/sbin/named"});
    if (named.isEmpty())
        GTEST_SKIP() << "named is not installed";
    const int port = freePort();
    ASSERT_TRUE(WriteDnsConfig(tables(), "60")) << log().toStdString();
    QString conf = QString::fromUtf8(tree.read("userdata/Bind-9.18/dns.conf"));
    ASSERT_TRUE(conf.contains("listen-on port 53 ") && conf.contains("dnssec-validation auto;"));
    conf.replace("listen-on port 53 ", QStringLiteral("listen-on port %1 ").arg(port));
    conf.replace("dnssec-validation auto;", "dnssec-validation no;");
    tree.write("userdata/Bind-9.18/dns.conf", conf.toUtf8());
    tree.mkdir("modules/dns/Bind-9.18");
    ASSERT_TRUE(QFile::copy(named, tree.file("modules/dns/Bind-9.18/named")));
    openToServerUsers(tree.path());

    Server server;
    ASSERT_TRUE(server.start(tree.file("modules/dns/Bind-9.18/named"),
                             {"-4", "-f", "-n", "1", "-c", tree.file("userdata/Bind-9.18/dns.conf")}));
    ASSERT_TRUE(server.waitForListen(port))
        << server.output().toStdString() << QString::fromUtf8(tree.read("userdata/logs/Bind-9.18.log")).toStdString();
    const std::vector<std::pair<QString, QString>> cases = {
        {"example.local", "127.0.0.1"},
        {"blog.example.local", "127.0.0.1"},
        {"any.thing.example.local", "127.0.0.1"},
        {"www.example.local", "127.0.0.1"},
        {"mysite", "127.0.0.1"},
        {"mysite.localdomain", "127.0.0.1"},
        {"shop", "127.0.0.1"},
        {"shop.localdomain", "127.0.0.1"},
        {"a.test.local", "127.0.0.1"},
        {"test.local", "127.0.0.1"},
        {"solo.other.local", "127.0.0.1"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(askA(port, name), expected) << name.toStdString();
    server.stop();
    EXPECT_TRUE(QString::fromUtf8(tree.read("userdata/logs/Bind-9.18.log")).contains("query:"))
        << "queries are logged with dns_log on";
}

} // namespace
