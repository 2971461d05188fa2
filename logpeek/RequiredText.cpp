#include "RequiredText.h"

#include <cstring>

namespace logpeek
{

namespace
{

bool isAlnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Past the character class that opens at `p`, or null when it does not end.
const char* skipClass(const char* p)
{
    ++p;
    if (*p == '^')
        ++p;
    if (*p == ']') // a bracket first in the class is one of its characters
        ++p;
    while (*p) {
        if (*p == '\\') {
            if (!p[1])
                return nullptr;
            p += 2;
        } else if (p[0] == '[' && p[1] == ':') {
            const char* end = std::strstr(p + 2, ":]");
            if (!end)
                return nullptr;
            p = end + 2;
        } else if (*p == ']') {
            return p + 1;
        } else {
            ++p;
        }
    }
    return nullptr;
}

// Past the group that opens at `p`, or null when it does not end.
const char* skipGroup(const char* p)
{
    int depth = 0;
    while (*p) {
        if (*p == '\\') {
            if (!p[1])
                return nullptr;
            p += 2;
        } else if (*p == '[') {
            p = skipClass(p);
            if (!p)
                return nullptr;
        } else if (*p == '(') {
            ++depth;
            ++p;
        } else if (*p == ')') {
            ++p;
            if (--depth == 0)
                return p;
        } else {
            ++p;
        }
    }
    return nullptr;
}

// Past a counted repeat ({n}, {n,}, {n,m}, {,m}) at `p`, or null when the brace is not one.
const char* skipCount(const char* p)
{
    const char* q = p + 1;
    bool digits = false;
    while (isDigit(*q) || *q == ',' || *q == ' ') {
        digits = digits || isDigit(*q);
        ++q;
    }
    return digits && *q == '}' ? q + 1 : nullptr;
}

bool isHex(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Past what belongs to the escape whose letter came before `p` (\x41, \p{L}, \g-1, \k<name>, \12…),
// or null when a bracket it opens does not close.
const char* skipEscapeTail(const char* p, char letter)
{
    auto closing = [](const char* at) -> const char* {
        const char closer = *at == '{' ? '}' : *at == '<' ? '>' : *at == '\'' ? '\'' : '\0';
        if (!closer)
            return at;
        const char* end = std::strchr(at + 1, closer);
        return end ? end + 1 : nullptr;
    };
    switch (letter) {
    case 'x':
        if (*p == '{')
            return closing(p);
        for (int i = 0; i < 2 && isHex(*p); ++i)
            ++p;
        return p;
    case 'o':
    case 'k':
    case 'N':
        return closing(p);
    case 'p':
    case 'P':
        return *p == '{' ? closing(p) : *p ? p + 1 : p;
    case 'c':
        return *p ? p + 1 : p;
    case 'g':
        if (*p == '-' || *p == '+')
            ++p;
        if (*p == '{' || *p == '<' || *p == '\'')
            return closing(p);
        while (isDigit(*p))
            ++p;
        return p;
    default:
        if (isDigit(letter)) // a back reference or an octal code: all its digits
            while (isDigit(*p))
                ++p;
        return p;
    }
}

// Past the opening "(?" of a group whose kind lets the lines be searched together, pointing at the
// group's first character (or past a whole comment); null for any other kind.
const char* skipGroupOpening(const char* p)
{
    switch (*p) {
    case ':':  // grouping only
    case '|':  // alternatives that share their numbers
    case '\'': // a named group
    case '&':  // a call of a named group
    case 'R':  // recursion
    case '+':  // a call counted onwards
        return p + 1;
    case '#': { // a comment, up to its closing parenthesis
        const char* end = std::strchr(p, ')');
        return end ? end + 1 : nullptr;
    }
    case '<': // a named group, unless it is a lookbehind
        return p[1] == '=' || p[1] == '!' ? nullptr : p + 1;
    case 'P': // (?P<name>, (?P=name), (?P>name)
        return p[1] == '<' || p[1] == '=' || p[1] == '>' ? p + 2 : nullptr;
    case '-':
        if (isDigit(p[1])) // a call counted backwards
            return p + 1;
        break;
    default:
        if (isDigit(*p)) // a call of a numbered group
            return p + 1;
        break;
    }
    // Options, as in (?i) or (?s-i:...): those that change nothing but case, the dot, numbering,
    // greed and names, and "m" switched on, which the multi-line search has anyway.
    bool off = false;
    for (; *p != ')' && *p != ':'; ++p) {
        if (*p == '-' && !off)
            off = true;
        else if (!*p || !std::strchr(off ? "isnUJ" : "imsnUJ", *p))
            return nullptr;
    }
    return p + 1;
}

} // namespace

LineReading readLines(const char* pattern)
{
    LineReading reading;
    if (std::strstr(pattern, "\\Q") || std::strstr(pattern, "\\E"))
        return {};
    bool afterRepeat = false;
    for (const char* p = pattern; *p;) {
        if (afterRepeat && *p == '+') // possessive: it keeps what it took, a line feed included
            return {};
        afterRepeat = false;
        switch (*p) {
        case '\\': {
            const char next = p[1];
            if (!next || std::strchr("AzZGK", next))
                return {};
            if (next == 'b' || next == 'B')
                reading.looksAtEdges = true;
            p = isAlnum(next) ? skipEscapeTail(p + 2, next) : p + 2;
            if (!p)
                return {};
            continue;
        }
        case '[':
            p = skipClass(p);
            if (!p)
                return {};
            continue;
        case '(':
            if (p[1] == '*') // a verb or an assertion by name
                return {};
            p = p[1] == '?' ? skipGroupOpening(p + 2) : p + 1;
            if (!p)
                return {};
            continue;
        case '$':
            reading.looksAtEnd = true;
            reading.looksAtEdges = true;
            ++p;
            continue;
        case '^':
            reading.looksAtEdges = true;
            ++p;
            continue;
        case '*':
        case '+':
        case '?':
            afterRepeat = true;
            ++p;
            continue;
        case '{':
            if (const char* past = skipCount(p)) {
                afterRepeat = true;
                p = past;
            } else {
                ++p;
            }
            continue;
        default:
            ++p;
        }
    }
    reading.linesApart = true;
    return reading;
}

std::size_t requiredText(const char* pattern, char* out, char* scratch)
{
    // Inline options can make the rest case-blind or extended, \Q quotes what follows and a verb can
    // change how the pattern is read: nothing is promised then. "(?:" only groups.
    for (const char* at = std::strstr(pattern, "(?"); at; at = std::strstr(at + 2, "(?"))
        if (at[2] != ':')
            return 0;
    if (std::strstr(pattern, "\\Q") || std::strstr(pattern, "\\E") || std::strstr(pattern, "(*"))
        return 0;

    std::size_t best = 0;
    std::size_t run = 0;
    bool lastIsChar = false; // the run's last character may still be made optional by a repeat
    auto endRun = [&] {
        if (run > best) {
            std::memcpy(out, scratch, run);
            best = run;
        }
        run = 0;
        lastIsChar = false;
    };
    for (const char* p = pattern; *p;) {
        switch (*p) {
        case '|': // the text of one alternative need not be in the other
            return 0;
        case ')':
            return 0;
        case '(':
            endRun();
            p = skipGroup(p);
            if (!p)
                return 0;
            continue;
        case '[':
            endRun();
            p = skipClass(p);
            if (!p)
                return 0;
            continue;
        case '.':
        case '^':
        case '$':
            endRun();
            ++p;
            continue;
        case '?':
        case '*':
            if (lastIsChar)
                --run;
            endRun();
            ++p;
            continue;
        case '+': // one or more: the character stays, what follows may repeat it
            endRun();
            ++p;
            continue;
        case '{':
            if (const char* past = skipCount(p)) {
                if (lastIsChar)
                    --run;
                endRun();
                p = past;
            } else { // a brace that counts nothing is a character; leaving it out is safe
                endRun();
                ++p;
            }
            continue;
        case '\\': {
            const char next = p[1];
            if (!next)
                return 0;
            if (!isAlnum(next)) { // an escaped sign is that sign
                scratch[run++] = next;
                lastIsChar = true;
                p += 2;
                continue;
            }
            endRun(); // a class, an anchor, a back reference or a character code
            p = skipEscapeTail(p + 2, next);
            if (!p)
                return 0;
            continue;
        }
        default:
            scratch[run++] = *p;
            lastIsChar = true;
            ++p;
        }
    }
    endRun();
    out[best] = '\0';
    return best;
}

} // namespace logpeek
