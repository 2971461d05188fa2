#pragma once

// Which pieces a view lets through: those the pattern (Perl-compatible, PCRE2) matches, each piece on
// its own, up to its first zero byte and without the line feed that ends it (and a carriage return
// before that), as grep -P matches a line of a file with line-feed endings, so that "$" matches at the
// end of the line's text in logs with either ending. The pattern is checked by httpd's
// regular-expression compiler, whose verdict on it stands; a pattern without any special character is
// a plain substring (unless httpd compiles case-blind), so it is searched for directly, which keeps a
// filtered view of a large log close to the speed of reading it. Any other expression is compiled once
// more by the same library that httpd uses, with the options httpd gives it, and machine-compiled
// (JIT), so each piece costs a call of generated code; when it also holds plain text that every match
// contains, the lines without that text are skipped unread. An expression without such text (or
// with a single byte of it) that reads lines alike one by one and many at once (RequiredText.h) is
// compiled in multi-line mode too, so that a buffer of whole lines costs one call until a match.

#include "RequiredText.h"

#include <httpd.h>

#include <ap_regex.h>

#include <cstddef>
#include <cstdint>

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
    // The bytes of a piece that the pattern sees: those before its line feed and a carriage return
    // just before it.
    static std::size_t textLength(const char* piece, std::size_t length);
    // True when pieces go through the expression engine, whose cost per piece has no useful bound.
    bool usesEngine() const { return regex_ && !literal_; }

    // The text to search for when the pattern is plain text, else null.
    const char* literal() const { return literal_; }
    std::size_t literalLength() const { return literalLength_; }
    // Text that every piece the filter lets through contains (the plain text, or a part of the
    // expression's), else null: the lines without it need not be matched. When searchesLines(),
    // searching many lines at once is the faster way.
    const char* required() const { return required_; }
    std::size_t requiredLength() const { return requiredLength_; }

    // True when whole lines can be searched in one call (findInLines).
    bool searchesLines() const { return linesCode_ != nullptr; }
    // How the pattern looks at a line (meaningful when searchesLines()).
    const LineReading& reading() const { return reading_; }
    enum class Found { Match, None, Failed };
    // The first match in `data` (whole lines, each ending with its line feed), in multi-line mode: `^`
    // and `$` match at the lines' starts and ends, but a match may run over a line feed. Failed when
    // the engine gives up (its match limit); the lines are then to be matched one by one.
    Found findInLines(const char* data, std::size_t size, std::size_t* begin, std::size_t* end) const;

    // Why `pattern` does not compile with the options httpd gives it (the library's message and the
    // offset where it stopped), allocated from `pool`; null when it compiles.
    static const char* compileFailure(const char* pattern, int defaultFlags, apr_pool_t* pool);

    // The text that `pattern` searches for when it has no special meaning beyond that, else null.
    static const char* plainText(const char* pattern, apr_pool_t* pool);

private:
    void compile(const char* pattern, int defaultFlags, apr_pool_t* pool);
    void compileForLines(const char* pattern, apr_pool_t* pool);

    const ap_regex_t* regex_ = nullptr;
    const char* literal_ = nullptr;
    std::size_t literalLength_ = 0;
    const char* required_ = nullptr;
    std::size_t requiredLength_ = 0;
    void* code_ = nullptr;      // pcre2_code_8, null when httpd's own matcher is used
    void* matchData_ = nullptr; // pcre2_match_data_8 for `code_`
    bool jit_ = false;
    std::uint32_t options_ = 0; // those `code_` was compiled with
    LineReading reading_;
    void* linesCode_ = nullptr; // pcre2_code_8 in multi-line mode, null when lines are matched alone
    void* linesData_ = nullptr;
    bool linesJit_ = false;
};

} // namespace logpeek
