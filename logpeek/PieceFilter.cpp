#include "PieceFilter.h"

#include "RequiredText.h"
#include "TextSearch.h"

#include <apr_lib.h>
#include <apr_strings.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <cstring>

namespace logpeek
{

namespace
{

apr_status_t freeCode(void* code)
{
    pcre2_code_free(static_cast<pcre2_code*>(code));
    return APR_SUCCESS;
}

apr_status_t freeMatchData(void* data)
{
    pcre2_match_data_free(static_cast<pcre2_match_data*>(data));
    return APR_SUCCESS;
}

// Compiles `pattern` with `options` (and `context`, which may be null) to machine code where it can,
// with match data for one match, both freed with `pool`; false when it does not compile.
bool compileCode(const char* pattern, std::uint32_t options, pcre2_compile_context* context, apr_pool_t* pool,
                 void** code, void** matchData, bool* jit)
{
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* compiled =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, options, &error, &offset, context);
    if (!compiled)
        return false;
    apr_pool_cleanup_register(pool, compiled, freeCode, apr_pool_cleanup_null);
    pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
    if (!data)
        return false;
    apr_pool_cleanup_register(pool, data, freeMatchData, apr_pool_cleanup_null);
    *code = compiled;
    *matchData = data;
    *jit = pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE) == 0;
    return true;
}

} // namespace

PieceFilter::PieceFilter(const ap_regex_t* regex, const char* pattern, int defaultFlags, apr_pool_t* pool)
    : regex_(regex)
{
    if (defaultFlags & AP_REG_ICASE) {
        compile(pattern, defaultFlags, pool);
        return;
    }
    literal_ = plainText(pattern, pool);
    if (literal_) {
        literalLength_ = std::strlen(literal_);
        required_ = literal_;
        requiredLength_ = literalLength_;
        return;
    }
    compile(pattern, defaultFlags, pool);
    const std::size_t size = std::strlen(pattern) + 1;
    char* text = static_cast<char*>(apr_palloc(pool, size));
    char* scratch = static_cast<char*>(apr_palloc(pool, size));
    requiredLength_ = requiredText(pattern, text, scratch);
    if (requiredLength_ > 0)
        required_ = text;
    // Text of two bytes or more leaves few lines to match one by one. A single byte (a blank, a
    // slash) is in nearly every line: searching many lines at once is faster then.
    if (requiredLength_ < 2 && code_) {
        reading_ = readLines(pattern);
        if (reading_.linesApart)
            compileForLines(pattern, pool);
    }
}

namespace
{

// The options httpd's compiler derives from the same flags, so that both read the pattern alike.
std::uint32_t optionsFor(int defaultFlags)
{
    std::uint32_t options = PCRE2_DUPNAMES;
    if (defaultFlags & AP_REG_ICASE)
        options |= PCRE2_CASELESS;
    if (defaultFlags & AP_REG_NEWLINE)
        options |= PCRE2_MULTILINE;
    if (defaultFlags & AP_REG_DOTALL)
        options |= PCRE2_DOTALL;
    if (defaultFlags & AP_REG_DOLLAR_ENDONLY)
        options |= PCRE2_DOLLAR_ENDONLY;
    return options;
}

} // namespace

// Should anything fail here, httpd's own matcher is used.
void PieceFilter::compile(const char* pattern, int defaultFlags, apr_pool_t* pool)
{
    const std::uint32_t options = optionsFor(defaultFlags);
    if (compileCode(pattern, options, nullptr, pool, &code_, &matchData_, &jit_))
        options_ = options;
}

const char* PieceFilter::compileFailure(const char* pattern, int defaultFlags, apr_pool_t* pool)
{
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                                     optionsFor(defaultFlags), &error, &offset, nullptr);
    if (code) {
        pcre2_code_free(code);
        return nullptr;
    }
    PCRE2_UCHAR message[256];
    if (pcre2_get_error_message(error, message, sizeof message) < 0)
        return nullptr;
    return apr_psprintf(pool, "%s at offset %" APR_SIZE_T_FMT, reinterpret_cast<const char*>(message),
                        static_cast<apr_size_t>(offset));
}

// The same pattern and options in multi-line mode, with the line feed as the only newline whatever
// the library's default, so that "^" and "$" find the lines of a buffer as the line feeds cut it.
void PieceFilter::compileForLines(const char* pattern, apr_pool_t* pool)
{
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    if (!context)
        return;
    pcre2_set_newline(context, PCRE2_NEWLINE_LF);
    compileCode(pattern, (options_ | PCRE2_MULTILINE) & ~PCRE2_DOLLAR_ENDONLY, context, pool, &linesCode_, &linesData_,
                &linesJit_);
    pcre2_compile_context_free(context);
}

const char* PieceFilter::plainText(const char* pattern, apr_pool_t* pool)
{
    char* text = apr_pstrdup(pool, pattern);
    char* out = text;
    for (const char* in = pattern; *in; ++in) {
        // Outside a character class these are the only characters with a meaning of their own; the
        // modes that would give more (extended, case-blind) can only be switched on with "(?".
        if (std::strchr("^$.[|()?*+{", *in))
            return nullptr;
        if (*in == '\\') {
            // A backslash before punctuation takes that character as it is; before anything else it
            // starts a class, an anchor or a code.
            if (!apr_ispunct(in[1]))
                return nullptr;
            ++in;
        }
        *out++ = *in;
    }
    *out = '\0';
    return text;
}

std::size_t PieceFilter::textLength(const char* piece, std::size_t length)
{
    if (length > 0 && piece[length - 1] == '\n') {
        --length;
        if (length > 0 && piece[length - 1] == '\r')
            --length;
    }
    return length;
}

bool PieceFilter::matches(const char* piece, std::size_t length) const
{
    length = textLength(piece, length);
    if (literal_)
        return findText(piece, length, literal_, literalLength_) != nullptr;
    if (code_) {
        auto* code = static_cast<const pcre2_code*>(code_);
        auto* data = static_cast<pcre2_match_data*>(matchData_);
        const auto subject = reinterpret_cast<PCRE2_SPTR>(piece);
        int rc = PCRE2_ERROR_NOMATCH;
        if (jit_) {
            rc = pcre2_jit_match(code, subject, length, 0, 0, data, nullptr);
            if (rc >= 0 || rc == PCRE2_ERROR_NOMATCH)
                return rc >= 0;
            // The generated code has limits of its own (its stack): the interpreter decides then.
        }
        rc = pcre2_match(code, subject, length, 0, PCRE2_NO_JIT, data, nullptr);
        return rc >= 0;
    }
    if (regex_)
        return ap_regexec_len(regex_, piece, length, 0, nullptr, 0) == 0;
    return true;
}

PieceFilter::Found PieceFilter::findInLines(const char* data, std::size_t size, std::size_t* begin,
                                            std::size_t* end) const
{
    auto* code = static_cast<const pcre2_code*>(linesCode_);
    auto* matchData = static_cast<pcre2_match_data*>(linesData_);
    const auto subject = reinterpret_cast<PCRE2_SPTR>(data);
    const int rc = linesJit_ ? pcre2_jit_match(code, subject, size, 0, 0, matchData, nullptr)
                             : pcre2_match(code, subject, size, 0, 0, matchData, nullptr);
    if (rc == PCRE2_ERROR_NOMATCH)
        return Found::None;
    if (rc < 0)
        return Found::Failed;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(matchData);
    *begin = ovector[0];
    *end = ovector[1];
    return Found::Match;
}

} // namespace logpeek
