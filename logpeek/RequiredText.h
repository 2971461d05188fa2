#pragma once

// The plain text that every match of a regular expression contains, so that a filtered view can skip
// the lines without it as quickly as a search for plain text, and run the expression only on the rest.

#include <cstddef>

namespace logpeek
{

// Writes into `out` (room for strlen(pattern) + 1 bytes, as `scratch`) the longest run of characters
// that any match of `pattern` holds as it stands, compiled case-sensitively without extended syntax,
// and returns its length. The reading is conservative: where the syntax could mean something else
// (inline options, quoting, verbs, alternatives at the top) it finds nothing and returns 0.
std::size_t requiredText(const char* pattern, char* out, char* scratch);

} // namespace logpeek
