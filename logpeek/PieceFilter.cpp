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
}

// The options are those httpd's compiler derives from the same flags, so that both read the pattern
// alike; should anything fail here, httpd's own matcher is used.
void PieceFilter::compile(const char* pattern, int defaultFlags, apr_pool_t* pool)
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
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, options, &error, &offset, nullptr);
    if (!code)
        return;
    apr_pool_cleanup_register(pool, code, freeCode, apr_pool_cleanup_null);
    pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
    if (!data)
        return;
    apr_pool_cleanup_register(pool, data, freeMatchData, apr_pool_cleanup_null);
    code_ = code;
    matchData_ = data;
    jit_ = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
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

bool PieceFilter::matches(const char* piece, std::size_t length) const
{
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

} // namespace logpeek
