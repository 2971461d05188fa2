/*
 * Reads a message from a descriptor into memory and takes its header apart in stages: raw bytes to
 * unfolded name and value pairs, an address-list value to entries, and each entry to a bare
 * address. Field names are lowered once while parsing, so later lookups compare exactly and need
 * lower-case names. The list splitter and the per-entry cleaner both track quotes and comment
 * depth, the first to find separators, the second to drop what is not address.
 */
#include "Message.h"

#include "RelayConfig.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace sendmail
{

Input readInput(int fd)
{
    Input in;
    // Room for a usual mail at once: the pages a large block takes are only mapped as they are written,
    // and growing by copies would touch each page several times over.
    in.bytes.reserve(size_t{8} * 1024 * 1024);
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            in.error = std::string("cannot read the message: ") + std::strerror(errno);
            break;
        }
        if (n == 0)
            break;
        const size_t got = static_cast<size_t>(n);
        in.totalRead += got;
        // Past the limit the rest is still read, so the caller's write does not fail on a closed pipe
        // and the refusal is what it learns.
        if (!in.tooBig && in.bytes.size() + got <= kMaxMessageBytes)
            in.bytes.append(buf, got);
        else if (!in.tooBig) {
            // Once set this stays set: later chunks only count towards totalRead, and the memory
            // held so far is given back at once. A message of exactly kMaxMessageBytes still
            // passes; one byte more empties it.
            in.tooBig = true;
            in.bytes.clear();
            in.bytes.shrink_to_fit();
        }
    }
    return in;
}

std::vector<HeaderField> headerFields(const std::string& message)
{
    std::vector<HeaderField> fields;
    size_t at = 0;
    while (at < message.size()) {
        size_t end = message.find('\n', at);
        if (end == std::string::npos)
            end = message.size();
        std::string line = message.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            break; // the body begins
        // A folded line joins the field before it with one space, whatever its indentation: "To:
        // a@b," followed by a tab and "c@d" gives the value "a@b, c@d". An indented line before
        // the first field goes on to the colon test instead.
        if ((line[0] == ' ' || line[0] == '\t') && !fields.empty()) {
            fields.back().value += ' ' + trimmed(line);
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            continue;
        fields.push_back({lowerCase(trimmed(line.substr(0, colon))), trimmed(line.substr(colon + 1))});
    }
    return fields;
}

namespace
{

// One entry of an address list: the part in angle brackets, else the text without comments.
std::string addressOf(const std::string& entry)
{
    std::string plain;
    int depth = 0;
    bool quoted = false;
    for (size_t i = 0; i < entry.size(); ++i) {
        const char c = entry[i];
        if (quoted) {
            if (c == '\\' && i + 1 < entry.size())
                ++i;
            else if (c == '"')
                quoted = false;
            continue;
        }
        if (c == '"' && depth == 0) {
            quoted = true;
            plain += ' ';
            continue;
        }
        if (c == '(') {
            ++depth;
            continue;
        }
        if (c == ')' && depth > 0) {
            --depth;
            continue;
        }
        if (depth > 0)
            continue;
        if (c == '<') {
            // Brackets win over text gathered so far: "Bob (x) <b@c>" gives "b@c". Without a
            // closing bracket the rest of the entry is taken.
            const size_t close = entry.find('>', i);
            return trimmed(entry.substr(i + 1, (close == std::string::npos ? entry.size() : close) - i - 1));
        }
        plain += c;
    }
    return trimmed(plain);
}

} // namespace

std::vector<std::string> addressesOf(const std::string& value)
{
    std::vector<std::string> out;
    std::string entry;
    int depth = 0;
    bool quoted = false, angle = false;
    auto flush = [&] {
        const std::string a = addressOf(entry);
        if (!a.empty())
            out.push_back(a);
        entry.clear();
    };
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quoted) {
            // Quoted text is copied raw, with its backslashes, because addressOf parses the same
            // quoting again; a comma or an escaped quote in here does not split the entry.
            entry += c;
            if (c == '\\' && i + 1 < value.size())
                entry += value[++i];
            else if (c == '"')
                quoted = false;
            continue;
        }
        if (c == '"' && depth == 0)
            quoted = true;
        else if (c == '(')
            ++depth;
        else if (c == ')' && depth > 0)
            --depth;
        else if (c == '<' && depth == 0)
            angle = true;
        else if (c == '>' && depth == 0)
            angle = false;
        else if (depth == 0 && !angle && c == ':') {
            // In "team: a@b, c@d;" the colon discards "team", the comma yields a@b, the semicolon
            // yields c@d, and the last flush finds an empty entry.
            entry.clear(); // a group's name
            continue;
        } else if (depth == 0 && !angle && (c == ',' || c == ';')) {
            flush();
            continue;
        }
        entry += c;
    }
    flush();
    return out;
}

std::vector<std::string> headerRecipients(const std::vector<HeaderField>& fields)
{
    std::vector<std::string> out;
    // Names form the outer loop, so the result is grouped by field name wherever the fields stand
    // in the header. Repeated fields all count, and duplicate addresses are kept.
    for (const char* name : {"to", "cc", "bcc"})
        for (const HeaderField& f : fields)
            if (f.name == name)
                for (const std::string& a : addressesOf(f.value))
                    out.push_back(a);
    return out;
}

bool hasField(const std::vector<HeaderField>& fields, const std::string& name)
{
    // A field that is present but blank counts as absent.
    for (const HeaderField& f : fields)
        if (f.name == name && !trimmed(f.value).empty())
            return true;
    return false;
}

} // namespace sendmail
