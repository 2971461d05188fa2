#pragma once

#include <cstddef>

namespace logpeek
{

// The first place where `text` occurs in `data`, or null: memmem, but sixteen places per step.
const char* findText(const char* data, std::size_t size, const char* text, std::size_t length);

// The offset of the first line of `data` (whole lines, each ending with its line feed) that is longer
// than `longest` bytes with its line feed, or, when `oddEnds`, that holds a zero byte or ends with a
// carriage return before its line feed; `size` when there is none.
std::size_t firstUnusualLine(const char* data, std::size_t size, std::size_t longest, bool oddEnds);

} // namespace logpeek
