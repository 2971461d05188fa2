#pragma once

#include <QString>

namespace platform {

// What shareLowPortRight found and did.
enum class LowPortShare {
    NotHeld, // the process may not bind low ports, or runs as root (whose programs hold every right)
    Shared,  // the programs this process starts from now on may bind ports below 1024
    Failed,  // the right is held but could not be passed on (see lowPortShareNote)
};

// Ports below 1024 without root: the panel's program file carries the low-port right
// (cap_net_bind_service) as a permitted file capability. This raises it in the effective, inheritable
// and ambient sets of the calling thread, so that every program the panel starts afterwards (unless it
// is setuid or has file capabilities of its own) may bind low ports too, and stays an ordinary process
// whose /proc entry its user can read; the effective right lets the panel read those entries. The
// process's own entry, closed by the start from a file with a capability, is opened again. Threads
// copy the sets of their creator: call it first thing in main(), before any thread starts. Without
// the right, or as root, nothing changes. Never fatal, logs nothing.
LowPortShare shareLowPortRight();

// The outcome of the last call in this process, for the debug log (written once debug mode is known);
// cause, when given, receives why it failed.
LowPortShare lastLowPortShare(QString* cause = nullptr);

} // namespace platform
