/*
 * Builds one timestamped line in memory and hands it to the kernel in a single append, opening and
 * closing the log for each call so that no descriptor lives on between calls.
 */
#include "MailLog.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace sendmail
{

std::string stampNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    return buf;
}

bool appendLogLine(const std::string& path, const std::string& text)
{
    if (path.empty())
        return false;
    std::string line = stampNow() + ' ';
    for (const char c : text)
        line += (static_cast<unsigned char>(c) < ' ' || c == 0x7f) ? '?' : c;
    line += '\n';
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ssize_t n;
    do
        n = ::write(fd, line.data(), line.size());
    while (n < 0 && errno == EINTR);
    // A short write is not continued, since a second write could land behind another process's
    // line; it counts as failure although part of the line is already in the file.
    const bool ok = n == static_cast<ssize_t>(line.size());
    return ::close(fd) == 0 && ok;
}

} // namespace sendmail
