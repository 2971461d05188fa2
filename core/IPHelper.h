#pragma once

#include "AssocArray.h"

#include "platform/Proc.h"
#include "platform/Sockets.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

struct ifaddrs;

namespace core {

// One network adapter with its IPv4 addresses. Only what the system tells about an interface is kept:
// the panel reads the description and the addresses.
struct TAdaptorInfo {
    QString AdapterName;
    QString Description; // the interface name: Linux has no separate description
    QString MacAddress;  // FormatMacAddress of the hardware address; "00-00-00-00-00-00" when none
    quint32 Index = 0;   // interface index
    quint32 aType = 0;   // ARP hardware type (1 Ethernet)
    int IPAddressTot = 0;
    QStringList IPAddressList; // dotted, in the order the system lists them
    QStringList IPMaskList;
};
using TAdaptorRows = QList<TAdaptorInfo>;

// One IPv4 TCP connection with the process that holds it.
struct TConnInfo {
    int State = 0;     // platform::TcpState numbering: 2 listen ... 5 established, 6 and up closing
    QString LocalAddr; // plain dotted: "127.0.0.1"
    int LocalPort = 0;
    QString RemoteAddr;    // FormatIPv4 form
    int RemotePort = 0;    // 0 when the remote address is 0
    quint32 ProcessID = 0; // 0 when no readable process holds it
};
using TConnRows = QList<TConnInfo>;

// Fills Rows and Count with the adapters that have IPv4 addresses or a hardware address, loopback
// left out. Returns 0, or the errno of a failed query (then no rows).
int GetAdaptersRows(int& Count, TAdaptorRows& Rows);

// The same from an interface list, in order of each interface's first entry.
TAdaptorRows adaptorRowsFrom(const ifaddrs* list);

// Every adapter address -> its description; a later adapter with the same address wins.
void fillLocalAddressesFrom(const TAdaptorRows& rows, TAssocArray& map);

// Re-creates the global LocalAddresses from the adapters; empty when the query fails.
void FillLocalAddresses();

// Replaces Rows with the IPv4 TCP table (IPv4-mapped and wildcard IPv6 rows included) and owners.
void GetTcpConnections(TConnRows& Rows, const QString& procRoot = QString::fromLatin1(platform::kProcRoot));

// The rows that pass `wanted`, with their owners looked up among `processes` only: the port fill
// resolves just the sockets it will use, against the snapshot it already took.
TConnRows tcpConnectionsOf(const QString& procRoot, const platform::ProcSnapshot& processes,
                           const std::function<bool(const platform::TcpSocketRow&)>& wanted);

// "00-1A-2B-3C-4D-5E"; a length of 0 gives "00-00-00-00-00-00".
QString FormatMacAddress(const unsigned char* Address, int Length);

// The four bytes from the lowest-order one, each right-aligned in three columns: "127.  0.  0.  1".
QString FormatIPv4(quint32 Address);

} // namespace core
