#pragma once

// Ports for the servers a test starts. They lie below the system's range of ephemeral ports, which
// the system hands out to every socket bound to port 0 and to every outgoing connection: a test that
// stops its servers and starts them again finds its ports still free, whatever the tests running
// beside it connect or listen to meanwhile. Among the tests themselves, a port given out is held for
// the life of the test process by a lock on a file of its own (/tmp/tavrix-test-ports), which the
// system lets go when the process ends; each port is also checked free on loopback, TCP and UDP.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace testports
{

inline bool freeOnLoopback(int port, int type)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on); // as the servers themselves bind
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(static_cast<uint16_t>(port));
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    ::close(fd);
    return free;
}

// The port's lock, taken for this process (its descriptor stays open until the process ends); -1
// when another test process holds it.
inline int lockPort(int port)
{
    static const char* const dir = "/tmp/tavrix-test-ports";
    if (::mkdir(dir, 01777) == 0)
        ::chmod(dir, 01777); // whatever the umask: tests run as other users too
    const std::string path = std::string(dir) + "/" + std::to_string(port);
    // Opened without O_CREAT where it exists: a file of another user in a sticky folder may not be
    // opened with it (fs.protected_regular).
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The first of count consecutive free ports; 0 when none was found.
inline int freePortRun(int count)
{
    int ephemeralLow = 32768;
    if (FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        int low = 0;
        if (std::fscanf(range, "%d", &low) == 1 && low > 1024)
            ephemeralLow = low;
        std::fclose(range);
    }
    // Above the well-known ports and most registered servers' own.
    const int first = std::min(20000, ephemeralLow / 2);
    const int last = ephemeralLow - count;
    if (count < 1 || last <= first)
        return 0;
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> pick(first, last);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int base = pick(random);
        std::vector<int> locks;
        bool free = true;
        for (int i = 0; i < count && free; ++i) {
            const int lock = lockPort(base + i);
            if (lock >= 0)
                locks.push_back(lock);
            free = lock >= 0 && freeOnLoopback(base + i, SOCK_STREAM) && freeOnLoopback(base + i, SOCK_DGRAM);
        }
        if (free)
            return base; // the locks stay taken
        for (const int lock : locks)
            ::close(lock);
    }
    return 0;
}

} // namespace testports
