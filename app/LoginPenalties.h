#pragma once

// The waits that keep password guessing at the web control page slow. A wrong password closes a gate
// for a while, longer after each further failure: one gate per client, and one for all clients
// together once their failures pass an allowance. A check runs when both of its gates are open; the
// caller checks one waiting request per client (clientOf) when they open, however many connections the
// client holds, and lets credentials that passed before through without waiting.

#include <QHash>
#include <QHostAddress>

#include <chrono>

namespace webpanel
{

class LoginPenalties
{
public:
    struct Settings {
        std::chrono::milliseconds firstWait{250};
        std::chrono::milliseconds maxWait{30000};
        int sharedAllowance = 16;        // failures of all clients together before their gate closes
        int clientsKept = 4096;          // beyond it the client whose last failure is oldest is forgotten
        std::chrono::minutes memory{15}; // failures older than this are forgotten
    };
    explicit LoginPenalties(const Settings& settings);

    // Every address of the loopback network is one client: any local program may send from any of them.
    static QHostAddress clientOf(const QHostAddress& address);

    // From when on (ms of the caller's clock) a password from address may be checked; at once when this
    // is not later than now.
    qint64 openAt(const QHostAddress& address) const;
    // The same for the client's own gate alone.
    qint64 clientOpenAt(const QHostAddress& address) const;
    // The outcome of a check at now.
    void record(const QHostAddress& address, bool right, qint64 now);
    int clientsHeld() const { return static_cast<int>(clients_.size()); }

private:
    struct Gate {
        int failures = 0;
        qint64 lastFailure = 0;
        qint64 openAt = 0;
    };
    void fail(Gate& g, int free, qint64 now);
    void makeRoom(qint64 now);

    Settings s_;
    QHash<QHostAddress, Gate> clients_;
    Gate shared_;
};

} // namespace webpanel
