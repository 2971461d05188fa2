#pragma once

// Which pieces a view lets through: those the pattern matches, each piece on its own, up to its first
// zero byte. The pattern is checked by httpd's regular-expression compiler, whose verdict on it stands;
// a pattern without any special character is a plain substring (unless httpd compiles case-blind), so
// it is searched for directly, which keeps a filtered view of a large log close to the speed of reading
// it. Any other expression is compiled once more by the same library that httpd uses, with the options
// httpd gives it, and machine-compiled (JIT), so each piece costs a call of generated code; when it
// also holds plain text that every match contains, the lines without that text are skipped unread.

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
    // httpd adds to every compilation. What is compiled here is freed with `pool`.
    PieceFilter(const ap_regex_t* regex, const char* pattern, int defaultFlags, apr_pool_t* pool);

    bool matches(const char* piece, std::size_t length) const;
    // True when pieces go through the expression engine, whose cost per piece has no useful bound.
    bool usesEngine() const { return regex_ && !literal_; }

    // The text to search for when the pattern is plain text, else null.
    const char* literal() const { return literal_; }
    std::size_t literalLength() const { return literalLength_; }
    // Text that every piece the filter lets through contains (the plain text, or a part of the
    // expression's), else null: the lines without it need not be matched.
    const char* required() const { return required_; }
    std::size_t requiredLength() const { return requiredLength_; }

    // The text that `pattern` searches for when it has no special meaning beyond that, else null.
    static const char* plainText(const char* pattern, apr_pool_t* pool);

private:
    void compile(const char* pattern, int defaultFlags, apr_pool_t* pool);

    const ap_regex_t* regex_ = nullptr;
    const char* literal_ = nullptr;
    std::size_t literalLength_ = 0;
    const char* required_ = nullptr;
    std::size_t requiredLength_ = 0;
    void* code_ = nullptr;      // pcre2_code_8, null when httpd's own matcher is used
    void* matchData_ = nullptr; // pcre2_match_data_8 for `code_`
    bool jit_ = false;
};

} // namespace logpeek
