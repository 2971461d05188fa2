#include "IPHelper.h"

#include "ProcessTables.h"
#include "Text.h"

#include <QtEndian>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

namespace core {

namespace {

QString dotted(const sockaddr* sa)
{
    if (!sa || sa->sa_family != AF_INET)
        return QStringLiteral("0.0.0.0");
    quint32 raw;
    std::memcpy(&raw, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, 4);
    return platform::dottedIPv4(raw);
}

// The panel's address number: the first byte of the address is its lowest-order byte.
quint32 addressNumber(quint32 networkOrderRaw)
{
    return qFromLittleEndian<quint32>(&networkOrderRaw);
}

TAdaptorInfo& rowFor(TAdaptorRows& rows, const ifaddrs* ifa)
{
    const QString name = trimCtl(QString::fromLocal8Bit(ifa->ifa_name));
    for (TAdaptorInfo& r : rows)
        if (r.AdapterName == name)
            return r;
    TAdaptorInfo r;
    r.AdapterName = name;
    r.Description = r.AdapterName;
    r.MacAddress = FormatMacAddress(nullptr, 0);
    r.Index = ::if_nametoindex(ifa->ifa_name);
    rows.append(r);
    return rows.last();
}

} // namespace

TAdaptorRows adaptorRowsFrom(const ifaddrs* list)
{
    TAdaptorRows rows;
    for (const ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
        if (!ifa->ifa_name || !ifa->ifa_addr || (ifa->ifa_flags & IFF_LOOPBACK))
            continue;
        const int family = ifa->ifa_addr->sa_family;
        if (family == AF_PACKET) {
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(ifa->ifa_addr);
            TAdaptorInfo& r = rowFor(rows, ifa);
            r.MacAddress = FormatMacAddress(ll->sll_addr, ll->sll_halen);
            r.aType = ll->sll_hatype;
            if (ll->sll_ifindex > 0)
                r.Index = static_cast<quint32>(ll->sll_ifindex);
        } else if (family == AF_INET) {
            TAdaptorInfo& r = rowFor(rows, ifa);
            r.IPAddressList.append(dotted(ifa->ifa_addr));
            r.IPMaskList.append(dotted(ifa->ifa_netmask));
            r.IPAddressTot = static_cast<int>(r.IPAddressList.size());
        }
    }
    return rows;
}

int GetAdaptersRows(int& Count, TAdaptorRows& Rows)
{
    Rows.clear();
    Count = 0;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return errno ? errno : EIO;
    Rows = adaptorRowsFrom(list);
    ::freeifaddrs(list);
    Count = static_cast<int>(Rows.size());
    return 0;
}

void fillLocalAddressesFrom(const TAdaptorRows& rows, TAssocArray& map)
{
    for (const TAdaptorInfo& r : rows)
        for (int j = 0; j < r.IPAddressTot; ++j)
            map.SetVar(r.IPAddressList.at(j), r.Description);
}

void FillLocalAddresses()
{
    TAssocArray& map = processTables().LocalAddresses;
    map.Clear();
    int count = 0;
    TAdaptorRows rows;
    if (GetAdaptersRows(count, rows) == 0)
        fillLocalAddressesFrom(rows, map);
}

TConnRows tcpConnectionsOf(const QString& procRoot, const platform::ProcSnapshot& processes,
                           const std::function<bool(const platform::TcpSocketRow&)>& wanted)
{
    std::vector<platform::TcpSocketRow> sockets = platform::readTcpSockets(procRoot);
    std::erase_if(sockets, [&](const platform::TcpSocketRow& s) { return !wanted(s); });
    QSet<quint64> inodes, own;
    for (const platform::TcpSocketRow& s : sockets)
        if (s.inode != 0) {
            inodes.insert(s.inode);
            if (s.uid == static_cast<qint64>(::getuid()))
                own.insert(s.inode);
        }
    const QHash<quint64, qint64> owners = platform::socketOwners(procRoot, processes, inodes, own);

    TConnRows rows;
    rows.reserve(static_cast<qsizetype>(sockets.size()));
    for (const platform::TcpSocketRow& s : sockets) {
        TConnInfo c;
        c.State = s.state;
        c.LocalAddr = platform::dottedIPv4(s.localAddr);
        c.LocalPort = s.localPort;
        c.RemoteAddr = FormatIPv4(addressNumber(s.remoteAddr));
        c.RemotePort = s.remoteAddr == 0 ? 0 : s.remotePort;
        c.ProcessID = static_cast<quint32>(owners.value(s.inode, 0));
        rows.append(c);
    }
    return rows;
}

void GetTcpConnections(TConnRows& Rows, const QString& procRoot)
{
    Rows = tcpConnectionsOf(procRoot, platform::processSnapshot(procRoot),
                            [](const platform::TcpSocketRow&) { return true; });
}

QString FormatMacAddress(const unsigned char* Address, int Length)
{
    if (!Address || Length <= 0)
        return QStringLiteral("00-00-00-00-00-00");
    QStringList parts;
    for (int i = 0; i < Length; ++i)
        parts << QStringLiteral("%1").arg(Address[i], 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(QLatin1Char('-'));
}

QString FormatIPv4(quint32 Address)
{
    QString out;
    for (int i = 0; i < 4; ++i) {
        if (i)
            out += QLatin1Char('.');
        out += QStringLiteral("%1").arg((Address >> (8 * i)) & 0xFF, 3);
    }
    return out;
}

} // namespace core
