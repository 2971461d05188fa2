#include "PieceFilter.h"

#include "TextSearch.h"

#include <apr_lib.h>
#include <apr_strings.h>

#include <cstring>

namespace logpeek
{

PieceFilter::PieceFilter(const ap_regex_t* regex, const char* pattern, int defaultFlags, apr_pool_t* pool)
    : regex_(regex)
{
    if (!(defaultFlags & AP_REG_ICASE)) {
        literal_ = plainText(pattern, pool);
        literalLength_ = literal_ ? std::strlen(literal_) : 0;
    }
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
    if (regex_)
        return ap_regexec_len(regex_, piece, length, 0, nullptr, 0) == 0;
    return true;
}

} // namespace logpeek
