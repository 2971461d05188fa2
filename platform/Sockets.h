#pragma once

#include "Proc.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <vector>

namespace platform {

// Connection states in the numbering the panel uses (the classic TCP MIB).
enum TcpState : int {
    TcpClosed = 1,
    TcpListen = 2,
    TcpSynSent = 3,
    TcpSynReceived = 4,
    TcpEstablished = 5,
    TcpFinWait1 = 6,
    TcpFinWait2 = 7,
    TcpCloseWait = 8,
    TcpClosing = 9,
    TcpLastAck = 10,
    TcpTimeWait = 11,
    TcpDeleteTcb = 12,
};

// One IPv4 TCP socket of the system. Addresses are in network byte order as stored in memory (the
// first byte of the address is the first byte of the integer). Rows of the IPv6 table on "::" come as
// 0.0.0.0 and rows on "::ffff:a.b.c.d" as a.b.c.d; other IPv6 rows are not listed.
struct TcpSocketRow {
    int state = 0;
    quint32 localAddr = 0;
    int localPort = 0;
    quint32 remoteAddr = 0;
    int remotePort = 0;
    quint64 inode = 0; // 0 for sockets that no process holds any more (TIME_WAIT)
    qint64 uid = -1;   // the socket's owner
};

// The rows of root/net/tcp, then those of root/net/tcp6, in file order. A missing file gives no rows.
std::vector<TcpSocketRow> readTcpSockets(const QString& root = QString::fromLatin1(kProcRoot));

// Maps the kernel's two-digit state code to TcpState.
int tcpStateFromKernel(int code);

// "127.0.0.1" from a network-order address.
QString dottedIPv4(quint32 addr);

// Which process holds each wanted socket inode, from the fd folders of the given processes. Where
// several processes share one socket (server workers), the holder is the lowest pid among those whose
// parent does not hold it. A socket of ownSockets (those of our own uid) that no readable process holds
// goes to our one closed program (ProcEntry::closed; the top of its process tree), when exactly one
// runs: its fd folder cannot be read, and nothing else can hold a socket of ours unseen. Other inodes
// no readable process holds are absent from the answer.
QHash<quint64, qint64> socketOwners(const QString& root, const ProcSnapshot& processes, const QSet<quint64>& wanted,
                                    const QSet<quint64>& ownSockets = {});

// Listen test: bind with SO_REUSEADDR and listen on addr:port, then close. False on any error (bad
// address or port, address not on this computer, port in use).
bool listenProbe(const QString& addr, int port);

} // namespace platform
