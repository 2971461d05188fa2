#include "TextSearch.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace logpeek
{

const char* findText(const char* data, std::size_t size, const char* text, std::size_t length)
{
    if (length == 0)
        return data;
    if (length > size)
        return nullptr;
    if (length == 1)
        return static_cast<const char*>(std::memchr(data, text[0], size));
    std::size_t at = 0;
#ifdef __SSE2__
    // Sixteen places at a time: a place is a candidate when both the text's first and last byte are
    // where they belong; only candidates are compared in full.
    const __m128i first = _mm_set1_epi8(text[0]);
    const __m128i last = _mm_set1_epi8(text[length - 1]);
    for (; at + length - 1 + 16 <= size; at += 16) {
        const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + length - 1));
        auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(head, first), _mm_cmpeq_epi8(tail, last))));
        for (; mask != 0; mask &= mask - 1) {
            const char* place = data + at + static_cast<unsigned>(__builtin_ctz(mask));
            if (std::memcmp(place + 1, text + 1, length - 2) == 0)
                return place;
        }
    }
#endif
    return static_cast<const char*>(memmem(data + at, size - at, text, length));
}

} // namespace logpeek
