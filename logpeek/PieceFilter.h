#pragma once

// Which pieces a view lets through: those the pattern matches, each piece on its own, up to its first
// zero byte. The pattern is compiled by httpd's regular-expression compiler; a pattern without any
// special character is a plain substring (unless httpd compiles case-blind), so it is searched for
// directly, which keeps a filtered view of a large log close to the speed of reading it.

#include <httpd.h>

#include <ap_regex.h>

#include <cstddef>

namespace logpeek
{

class PieceFilter
{
public:
    // Everything passes.
    PieceFilter() = default;
    // `regex` compiled from `pattern` (both live as long as the request); `defaultFlags` are the flags
    // httpd adds to every compilation.
    PieceFilter(const ap_regex_t* regex, const char* pattern, int defaultFlags, apr_pool_t* pool);

    bool matches(const char* piece, std::size_t length) const;
    // True when pieces go through the expression engine, whose cost per piece has no useful bound.
    bool usesEngine() const { return regex_ && !literal_; }

    // The text to search for when the pattern is plain text, else null.
    const char* literal() const { return literal_; }
    std::size_t literalLength() const { return literalLength_; }

    // The text that `pattern` searches for when it has no special meaning beyond that, else null.
    static const char* plainText(const char* pattern, apr_pool_t* pool);

private:
    const ap_regex_t* regex_ = nullptr;
    const char* literal_ = nullptr;
    std::size_t literalLength_ = 0;
};

} // namespace logpeek
