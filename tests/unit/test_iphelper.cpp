/*
 * Checks the text forms of IPv4 and MAC addresses, the grouping of interface entries into adapter
 * rows, and the TCP table with the process that owns each socket. Most tests use fixed input,
 * either a hand-linked ifaddrs list or a fixture folder laid out like /proc, so the rows can be
 * compared exactly. Two tests ask the running system and check only what must hold on any machine.
 */
#include "core/IPHelper.h"

#include "support/TestSupport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>

using core::FormatIPv4;
using core::FormatMacAddress;

namespace {

// A hand-made interface list, as getifaddrs returns one.
class IfList
{
public:
    // Adds only the hardware address entry. As with getifaddrs, one interface is spread over
    // several entries, so a test calls this and ipv4 with the same name to describe one adapter.
    void mac(const char* name, std::initializer_list<unsigned char> bytes, unsigned flags = IFF_UP)
    {
        Node& n = add(name, flags);
        auto* ll = reinterpret_cast<sockaddr_ll*>(&n.addr);
        ll->sll_family = AF_PACKET;
        ll->sll_hatype = 1;
        ll->sll_halen = static_cast<unsigned char>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), ll->sll_addr);
    }
    void ipv4(const char* name, const char* addr, const char* mask, unsigned flags = IFF_UP)
    {
        Node& n = add(name, flags);
        set4(n.addr, addr);
        set4(n.mask, mask);
        n.ifa.ifa_netmask = reinterpret_cast<sockaddr*>(&n.mask);
    }
    void ipv6(const char* name, const char* addr)
    {
        Node& n = add(name, IFF_UP);
        auto* a = reinterpret_cast<sockaddr_in6*>(&n.addr);
        a->sin6_family = AF_INET6;
        ::inet_pton(AF_INET6, addr, &a->sin6_addr);
    }
    // Null for an empty list. The pointer is good only as long as this object lives, as the nodes
    // belong to it.
    const ifaddrs* head() const { return nodes_.empty() ? nullptr : &nodes_.front().ifa; }

private:
    // ifa points into addr, mask and name of its own node, so a node must never be copied or moved
    // once filled. The zeroed ifa_next ends the list until another node is added.
    struct Node {
        ifaddrs ifa{};
        sockaddr_storage addr{};
        sockaddr_storage mask{};
        std::string name;
    };
    static void set4(sockaddr_storage& s, const char* text)
    {
        auto* a = reinterpret_cast<sockaddr_in*>(&s);
        a->sin_family = AF_INET;
        ::inet_pton(AF_INET, text, &a->sin_addr);
    }
    Node& add(const char* name, unsigned flags)
    {
        nodes_.emplace_back();
        Node& n = nodes_.back();
        n.name = name;
        n.ifa.ifa_name = n.name.data();
        n.ifa.ifa_flags = flags;
        n.ifa.ifa_addr = reinterpret_cast<sockaddr*>(&n.addr);
        // Links the former last node to the new one; the first node has no predecessor.
        if (nodes_.size() > 1)
            nodes_[nodes_.size() - 2].ifa.ifa_next = &n.ifa;
        return n;
    }
    std::deque<Node> nodes_; // stable addresses for the links
};

const core::TConnInfo* rowOn(const core::TConnRows& rows, const QString& addr, int port)
{
    for (const core::TConnInfo& r : rows)
        if (r.LocalAddr == addr && r.LocalPort == port)
            return &r;
    return nullptr;
}

} // namespace

TEST(IPHelper, FormatIPv4WritesThreeColumnsFromTheLowestByte)
{
    EXPECT_EQ(FormatIPv4(0), "  0.  0.  0.  0");
    EXPECT_EQ(FormatIPv4(0x0100007F), "127.  0.  0.  1"); // 127.0.0.1 as the system stores it
    EXPECT_EQ(FormatIPv4(0xFFFFFFFF), "255.255.255.255");
    // Lowest byte first: C0 is 192, A8 is 168, 01 is 1 and 0A is 10, each padded to three columns.
    EXPECT_EQ(FormatIPv4(0x0A01A8C0), "192.168.  1. 10");
}

TEST(IPHelper, FormatMacAddress)
{
    const unsigned char mac[] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    EXPECT_EQ(FormatMacAddress(mac, 6), "00-1A-2B-3C-4D-5E");
    // Length 0 stands for an unknown address and gives six zero bytes, the same text an adapter
    // without a hardware entry gets, as wlan0 does below.
    EXPECT_EQ(FormatMacAddress(mac, 0), "00-00-00-00-00-00");
    EXPECT_EQ(FormatMacAddress(mac + 1, 2), "1A-2B");
}

TEST(IPHelper, AdaptersKeepEveryIPv4AddressAndSkipLoopbackAndIPv6)
{
    // The eth0 addresses are split by the wlan0 entry on purpose: rows must be collected by name,
    // not by neighbouring entries, and still keep the order of first appearance.
    IfList l;
    l.mac("lo", {0, 0, 0, 0, 0, 0}, IFF_UP | IFF_LOOPBACK);
    l.mac("eth0", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});
    l.ipv4("lo", "127.0.0.1", "255.0.0.0", IFF_UP | IFF_LOOPBACK);
    l.ipv4("eth0", "10.0.0.5", "255.255.255.0");
    l.ipv4("wlan0", "192.168.1.7", "255.255.0.0");
    l.ipv4("eth0", "10.0.0.6", "255.255.255.0");
    l.ipv4("eth0", "10.0.0.7", "255.255.255.128");
    l.ipv6("eth0", "fe80::1");

    const core::TAdaptorRows rows = core::adaptorRowsFrom(l.head());
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].AdapterName, "eth0");
    EXPECT_EQ(rows[0].Description, "eth0");
    EXPECT_EQ(rows[0].MacAddress, "00-1A-2B-3C-4D-5E");
    EXPECT_EQ(rows[0].IPAddressTot, 3);
    EXPECT_EQ(rows[0].IPAddressList, QStringList({"10.0.0.5", "10.0.0.6", "10.0.0.7"}));
    // Masks run parallel to the addresses, so the third mask belongs to 10.0.0.7.
    EXPECT_EQ(rows[0].IPMaskList, QStringList({"255.255.255.0", "255.255.255.0", "255.255.255.128"}));
    EXPECT_EQ(rows[1].AdapterName, "wlan0");
    EXPECT_EQ(rows[1].MacAddress, "00-00-00-00-00-00");

    core::TAssocArray map;
    core::fillLocalAddressesFrom(rows, map);
    EXPECT_EQ(map.keys(), QStringList({"10.0.0.5", "10.0.0.6", "10.0.0.7", "192.168.1.7"}));
    EXPECT_EQ(map.GetVar("10.0.0.6"), "eth0");
}

TEST(IPHelper, LaterAdapterWithTheSameAddressWins)
{
    IfList l;
    l.ipv4("eth0", "10.0.0.5", "255.0.0.0");
    l.ipv4("tun0", "10.0.0.5", "255.0.0.0");
    core::TAssocArray map;
    core::fillLocalAddressesFrom(core::adaptorRowsFrom(l.head()), map);
    EXPECT_EQ(map.Length(), 1);
    EXPECT_EQ(map.GetVar("10.0.0.5"), "tun0");
}

TEST(IPHelper, RealAdaptersHaveNoLoopbackAddress)
{
    // Starts at -1, so a call that never sets the count is caught even on a machine without
    // adapters.
    int count = -1;
    core::TAdaptorRows rows;
    ASSERT_EQ(core::GetAdaptersRows(count, rows), 0);
    EXPECT_EQ(count, rows.size());
    for (const core::TAdaptorInfo& r : rows)
        EXPECT_FALSE(r.IPAddressList.contains("127.0.0.1")) << r.AdapterName.toStdString();
}

TEST(IPHelper, TcpTableFromFixture)
{
    core::TConnRows rows;
    core::GetTcpConnections(rows, testsupport::fixture("proc"));
    // 10 IPv4 rows, the wildcard and the IPv4-mapped IPv6 rows; "::1" is not an IPv4 row.
    ASSERT_EQ(rows.size(), 12);

    const core::TConnInfo* any = rowOn(rows, "0.0.0.0", 8080);
    ASSERT_TRUE(any);
    // States are not the kernel's own numbers: a listening socket is 0A in /proc/net/tcp but 2
    // here, and TIME_WAIT is 06 there but 11 here.
    EXPECT_EQ(any->State, 2);
    EXPECT_EQ(any->RemoteAddr, "  0.  0.  0.  0");
    EXPECT_EQ(any->RemotePort, 0);
    EXPECT_EQ(any->ProcessID, 300u); // shared by 300 and its workers 301, 302: the master holds it

    const core::TConnInfo* syn = rowOn(rows, "127.0.0.1", 9003);
    ASSERT_TRUE(syn);
    EXPECT_EQ(syn->State, 3);
    EXPECT_EQ(syn->RemoteAddr, "127.  0.  0.  1");
    EXPECT_EQ(syn->RemotePort, 3306);
    EXPECT_EQ(syn->ProcessID, 400u);

    EXPECT_EQ(rowOn(rows, "127.0.0.1", 9000)->State, 11); // TIME_WAIT
    // Process 0 means that no owner was found; a TIME_WAIT socket no longer belongs to any
    // process.
    EXPECT_EQ(rowOn(rows, "127.0.0.1", 9000)->ProcessID, 0u);
    EXPECT_EQ(rowOn(rows, "127.0.0.1", 9001)->State, 8);        // CLOSE_WAIT
    EXPECT_EQ(rowOn(rows, "127.0.0.1", 9002)->State, 1);        // closed
    EXPECT_EQ(rowOn(rows, "0.0.0.0", 6379)->ProcessID, 0u);     // owner's fds unreadable
    EXPECT_EQ(rowOn(rows, "0.0.0.0", 5300)->ProcessID, 700u);   // "::"
    EXPECT_EQ(rowOn(rows, "127.0.0.1", 5353)->ProcessID, 700u); // "::ffff:127.0.0.1"
    EXPECT_FALSE(rowOn(rows, "0.0.0.0", 953));
    EXPECT_FALSE(rowOn(rows, "127.0.0.1", 953));
}

TEST(IPHelper, RealListenerIsOwnedByThisProcess)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    // The port stays 0, so the system picks a free one, and getsockname then tells which.
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);

    // The table must be read while the socket is still open. It is closed before the assertions,
    // so that a failed one does not leave it behind; "mine" points into "rows" and is not
    // affected.
    core::TConnRows rows;
    core::GetTcpConnections(rows);
    const core::TConnInfo* mine = rowOn(rows, "127.0.0.1", ntohs(sa.sin_port));
    ::close(fd);
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->State, 2);
    EXPECT_EQ(mine->ProcessID, static_cast<quint32>(::getpid()));
}
