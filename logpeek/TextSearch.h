#pragma once

#include <cstddef>

namespace logpeek
{

// The first place where `text` occurs in `data`, or null: memmem, but sixteen places per step.
const char* findText(const char* data, std::size_t size, const char* text, std::size_t length);

} // namespace logpeek
