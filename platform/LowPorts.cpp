#include "LowPorts.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

LowPortShare gLast = LowPortShare::NotHeld;
QString gCause;

LowPortShare failed(const char* what)
{
    gCause = QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
    return gLast = LowPortShare::Failed;
}

} // namespace

LowPortShare shareLowPortRight()
{
    gCause.clear();
    gLast = LowPortShare::NotHeld;
    if (::geteuid() == 0)
        return gLast;
    // Raw calls: the capability sets are two 32-bit words each; the right is bit 10 of the first.
    __user_cap_header_struct head = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &head, sets) != 0)
        return failed("capget");
    constexpr quint32 right = 1u << CAP_NET_BIND_SERVICE;
    static_assert(CAP_NET_BIND_SERVICE < 32);
    if ((sets[0].permitted & right) == 0)
        return gLast;
    // An ambient right must be permitted and inheritable; the effective one opens the entries of the
    // started programs (which hold the right) to this process.
    sets[0].inheritable |= right;
    sets[0].effective |= right;
    if (::syscall(SYS_capset, &head, sets) != 0)
        return failed("capset");
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_NET_BIND_SERVICE, 0, 0) != 0)
        return failed("prctl(PR_CAP_AMBIENT_RAISE)");
    // Started from a file with a capability, the process is closed even to its own user, so a second
    // copy of the panel could not read its program path when it was run by a relative one. Opening it
    // again gives nothing away: reading or tracing it still needs the right in the reader's own sets.
    if (::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) != 0)
        return failed("prctl(PR_SET_DUMPABLE)");
    return gLast = LowPortShare::Shared;
}

LowPortShare lastLowPortShare(QString* cause)
{
    if (cause)
        *cause = gCause;
    return gLast;
}

} // namespace platform
