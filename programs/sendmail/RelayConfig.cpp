/*
 * Locates the program through its own executable link and turns an ini file into a flat map of
 * lower-case keys. Section names are not kept, so the last of several equal keys wins even across
 * sections. Lookups do not lower the key they are given, so it must already be in lower case.
 */
#include "RelayConfig.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

namespace sendmail
{

std::string lowerCase(std::string s)
{
    // Only ASCII letters change, whatever the locale; bytes of UTF-8 text pass through untouched.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string trimmed(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}

std::optional<Place> findPlace()
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return std::nullopt;
    // readlink adds no terminating NUL, so the length has to come from its result.
    std::string exe(buf, static_cast<size_t>(n));
    Place p;
    p.programDir = exe.substr(0, exe.rfind('/'));
    // modules/sendmail/sendmail: the stack's folder is two levels above the program's own.
    std::string up = p.programDir.substr(0, p.programDir.rfind('/'));
    // For "/opt/x/modules/sendmail/sendmail", programDir is "/opt/x/modules/sendmail", up is
    // "/opt/x/modules" and rootDir is "/opt/x".
    p.rootDir = up.substr(0, up.rfind('/'));
    return p;
}

std::optional<std::string> readWholeFile(const std::string& path, std::string* error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string text;
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = "cannot read " + path + ": " + std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

RelayConfig RelayConfig::read(const std::string& path, std::string* error)
{
    RelayConfig c;
    const std::optional<std::string> text = readWholeFile(path, error);
    if (!text)
        return c;
    size_t at = 0;
    while (at < text->size()) {
        size_t end = text->find('\n', at);
        if (end == std::string::npos)
            end = text->size();
        const std::string line = trimmed(text->substr(at, end - at));
        at = end + 1;
        if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[')
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string v = trimmed(line.substr(eq + 1));
        // The length test keeps a lone quote character from being taken as both the opening and
        // the closing one.
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
            v = v.substr(1, v.size() - 2);
        c.values_[lowerCase(trimmed(line.substr(0, eq)))] = v;
    }
    return c;
}

std::string RelayConfig::value(const std::string& key, const std::string& fallback) const
{
    const auto it = values_.find(key);
    // An empty value counts as unset: a line "port=" gives the fallback just as a missing one
    // does.
    return it == values_.end() || it->second.empty() ? fallback : it->second;
}

} // namespace sendmail
