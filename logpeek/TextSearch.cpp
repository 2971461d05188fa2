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

namespace
{

// Whether the line [start, lineFeed] is unusual in the sense of firstUnusualLine.
bool unusual(const char* start, const char* lineFeed, std::size_t longest, bool oddEnds)
{
    const auto length = static_cast<std::size_t>(lineFeed - start) + 1;
    if (length > longest)
        return true;
    return oddEnds && ((lineFeed > start && lineFeed[-1] == '\r') || std::memchr(start, '\0', length) != nullptr);
}

} // namespace

std::size_t firstUnusualLine(const char* data, std::size_t size, std::size_t longest, bool oddEnds)
{
    std::size_t lineStart = 0;
    std::size_t at = 0;
    while (at < size) {
#ifdef __SSE2__
        // Sixteen bytes at a time while they hold no zero byte and no carriage return: only the line
        // feeds matter then, the first one ending the line that was open and the last one starting
        // the next.
        const __m128i lf = _mm_set1_epi8('\n');
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i zero = _mm_setzero_si128();
        for (; at + 16 <= size; at += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
            if (oddEnds && _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, zero))))
                break;
            const auto feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)));
            if (feeds == 0) {
                if (at + 16 - lineStart >= longest) // no line feed yet, and room for none in time
                    return lineStart;
                continue;
            }
            if (at + static_cast<unsigned>(__builtin_ctz(feeds)) + 1 - lineStart > longest)
                return lineStart;
            lineStart = at + (31 - static_cast<unsigned>(__builtin_clz(feeds))) + 1;
        }
        // Line by line over the sixteen bytes that stopped the fast scan (or the last few).
        const std::size_t until = at + 16 < size ? at + 16 : size;
#else
        const std::size_t until = size;
#endif
        while (lineStart < until) {
            const auto* lineFeed = static_cast<const char*>(std::memchr(data + lineStart, '\n', size - lineStart));
            if (!lineFeed)
                return size;
            if (unusual(data + lineStart, lineFeed, longest, oddEnds))
                return lineStart;
            lineStart = static_cast<std::size_t>(lineFeed - data) + 1;
        }
        at = lineStart;
    }
    return size;
}

} // namespace logpeek
