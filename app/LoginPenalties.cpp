#include "LoginPenalties.h"

#include <algorithm>

namespace webpanel
{

LoginPenalties::LoginPenalties(const Settings& settings) : s_(settings) {}

QHostAddress LoginPenalties::clientOf(const QHostAddress& address)
{
    bool v4 = false;
    const QHostAddress plain = [&] {
        const quint32 a = address.toIPv4Address(&v4);
        return v4 ? QHostAddress(a) : address;
    }();
    return plain.isLoopback() ? QHostAddress(QHostAddress::LocalHost) : plain;
}

qint64 LoginPenalties::openAt(const QHostAddress& address) const
{
    return std::max(shared_.openAt, clientOpenAt(address));
}

qint64 LoginPenalties::clientOpenAt(const QHostAddress& address) const
{
    const auto it = clients_.constFind(clientOf(address));
    return it == clients_.constEnd() ? 0 : it->openAt;
}

// The wait after the failures beyond free: the first wait, doubled with each further failure, up to the
// longest.
void LoginPenalties::fail(Gate& g, int free, qint64 now)
{
    if (now - g.lastFailure > std::chrono::milliseconds(s_.memory).count())
        g.failures = 0;
    g.failures = std::min(g.failures + 1, free + 64);
    g.lastFailure = now;
    const int counted = g.failures - free;
    if (counted <= 0)
        return;
    const qint64 wait = std::min<qint64>(s_.maxWait.count(), s_.firstWait.count() << std::min(counted - 1, 30));
    g.openAt = std::max(g.openAt, now + wait);
}

void LoginPenalties::record(const QHostAddress& address, bool right, qint64 now)
{
    const QHostAddress client = clientOf(address);
    if (right) {
        // The shared gate stays: one right password does not make the others' guesses free again.
        clients_.remove(client);
        return;
    }
    if (!clients_.contains(client) && clients_.size() >= s_.clientsKept)
        makeRoom(now);
    fail(clients_[client], 0, now);
    fail(shared_, s_.sharedAllowance, now);
}

// Forgetting a client costs little: its guesses still pass the shared gate.
void LoginPenalties::makeRoom(qint64 now)
{
    const qint64 memory = std::chrono::milliseconds(s_.memory).count();
    clients_.removeIf([&](const auto& e) { return now - e.value().lastFailure > memory && e.value().openAt <= now; });
    while (clients_.size() >= s_.clientsKept) {
        auto oldest = clients_.begin();
        for (auto it = clients_.begin(); it != clients_.end(); ++it)
            if (it->lastFailure < oldest->lastFailure)
                oldest = it;
        clients_.erase(oldest);
    }
}

} // namespace webpanel
