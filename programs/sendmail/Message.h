#pragma once

// One message as the caller hands it over on standard input, and what its header says.

#include <cstddef>
#include <string>
#include <vector>

namespace sendmail
{

// The largest message taken: a bigger one is refused whole rather than cut.
inline constexpr size_t kMaxMessageBytes = size_t{50} * 1024 * 1024;

struct Input {
    std::string bytes;    // the message as read, at most kMaxMessageBytes
    size_t totalRead = 0; // all that came, also past the limit (the rest is read and dropped)
    bool tooBig = false;
    std::string error; // a read error, or ""
};

// Reads fd to its end. Every byte is kept as it came (binary parts and NUL bytes too); nothing ends the
// message early, not even a line of a single dot.
Input readInput(int fd);

// The header fields of the message (up to its first empty line), unfolded, as name (lower case) and
// value.
struct HeaderField {
    std::string name;
    std::string value;
};
std::vector<HeaderField> headerFields(const std::string& message);

// The addresses of an address-list field value: "Name <a@b>", "a@b (comment)", quoted names with
// commas, groups ("team: a@b, c@d;"). Empty entries and empty groups give nothing.
std::vector<std::string> addressesOf(const std::string& value);

// The recipients the header names in To, Cc and Bcc, in that order.
std::vector<std::string> headerRecipients(const std::vector<HeaderField>& fields);

// Whether the header has a field of that name (lower case).
bool hasField(const std::vector<HeaderField>& fields, const std::string& name);

} // namespace sendmail
