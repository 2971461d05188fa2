#include "LocalStore.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace sendmail
{

std::string mailExtension(const std::string& configured)
{
    if (configured.empty() || configured.size() > 16)
        return "eml";
    for (const char c : configured)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return "eml";
    return configured;
}

namespace
{

bool writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string baseName()
{
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    std::tm local{};
    const std::time_t secs = tv.tv_sec;
    ::localtime_r(&secs, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    char rest[48];
    std::snprintf(rest, sizeof rest, "-%06ld-%ld", static_cast<long>(tv.tv_usec), static_cast<long>(::getpid()));
    return std::string(stamp) + rest;
}

// Gives the finished temporary file its name without replacing anything there: a hard link, which
// fails on a taken name, then the temporary name goes.
int placeNoReplace(const std::string& from, const std::string& to)
{
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    // A file system without hard links: the rename that refuses a taken name.
    if (errno == EPERM || errno == EOPNOTSUPP) {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
    }
    return errno;
}

} // namespace

std::string storeMail(const std::string& folder, const std::string& extension, const std::string& message,
                      std::string* error)
{
    // The folder is made by every start; one level is made here for a relay run before any start.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = "cannot create the mail folder " + folder + ": " + std::strerror(errno);
        return {};
    }
    std::string temp = folder + "/.sendmail-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot write in the mail folder " + folder + ": " + std::strerror(errno);
        return {};
    }
    // The content reaches the disk before the name does, so that even after a crash a name never
    // shows a mail cut short (as a maildir delivers); the folder itself is not synced: a crash may
    // lose the newest name, never show half a mail.
    const bool written = writeAll(fd, message) && ::fsync(fd) == 0;
    const int writeErrno = errno;
    if (::close(fd) != 0 || !written) {
        ::unlink(temp.c_str());
        *error = "cannot write the mail in " + folder + ": " + std::strerror(written ? errno : writeErrno);
        return {};
    }
    const std::string base = baseName();
    for (int n = 1; n < 1000; ++n) {
        const std::string name = base + (n > 1 ? "-" + std::to_string(n) : std::string()) + "." + extension;
        const int err = placeNoReplace(temp, folder + "/" + name);
        if (err == 0) {
            struct stat st {
            };
            if (::stat((folder + "/" + name).c_str(), &st) == 0 && st.st_size == static_cast<off_t>(message.size()))
                return name;
            *error = "the kept mail " + folder + "/" + name + " is not there after writing it";
            return {};
        }
        if (err != EEXIST) {
            ::unlink(temp.c_str());
            *error = "cannot name the mail in " + folder + ": " + std::strerror(err);
            return {};
        }
    }
    ::unlink(temp.c_str());
    *error = "no free name for the mail in " + folder;
    return {};
}

} // namespace sendmail
