#pragma once

// The relay's settings: sendmail.ini beside the program, which every start of the panel writes.

#include <map>
#include <optional>
#include <string>

namespace sendmail
{

// Where the program sits and what follows from it: its folder (which also holds sendmail.ini and msmtp)
// and the program folder of the stack two levels up (modules/sendmail).
struct Place {
    std::string programDir;
    std::string rootDir;
};

// From /proc/self/exe; nullopt when the link cannot be read.
std::optional<Place> findPlace();

class RelayConfig
{
public:
    // Reads "key=value" lines; comments ("#", ";") and section lines are skipped, keys are compared
    // without regard to case, values are trimmed and lose one pair of enclosing double quotes. A missing
    // file gives an empty configuration and *error says why.
    static RelayConfig read(const std::string& path, std::string* error);

    std::string value(const std::string& key, const std::string& fallback = {}) const;
    bool flag(const std::string& key) const { return value(key) == "1"; }

private:
    std::map<std::string, std::string> values_;
};

// The text of path whole, or nullopt with *error set.
std::optional<std::string> readWholeFile(const std::string& path, std::string* error);

std::string lowerCase(std::string s);
std::string trimmed(const std::string& s);

} // namespace sendmail
