#pragma once

// Readings of a regular expression that let a filtered view take shortcuts: the plain text that every
// match contains, so that the lines without it are skipped as quickly as in a search for plain text;
// and whether the expression can be run over many lines in one call and still find the lines it
// matches one by one.

#include <cstddef>

namespace logpeek
{

// Writes into `out` (room for strlen(pattern) + 1 bytes, as `scratch`) the longest run of characters
// that any match of `pattern` holds as it stands, compiled case-sensitively without extended syntax,
// and returns its length. The reading is conservative: where the syntax could mean something else
// (inline options, quoting, verbs, alternatives at the top) it finds nothing and returns 0.
std::size_t requiredText(const char* pattern, char* out, char* scratch);

// How an expression, compiled case-sensitively without extended syntax, looks at a line.
struct LineReading {
    // Run over many lines at once in multi-line mode (line feeds as the only newline), it finds a
    // match starting in each line that it matches on its own, with that line's text as the whole
    // subject; a match it finds may still lie in a line it does not match alone (one that runs on
    // into the next line, or that took the line feed for a blank). False where the syntax leaves it
    // unsure: lookaround, \A \z \Z \G \K, atomic groups, possessive repeats, verbs, conditions,
    // quoting, options other than i, m, s, n, U and J being switched on.
    bool linesApart = false;
    // It asks where its subject ends ($): a line ended by a carriage return or cut at a zero byte
    // ends elsewhere in a buffer of lines than on its own.
    bool looksAtEnd = false;
    // It asks what lies before or after a place (^, $, \b, \B): a piece cut from a longer line sees
    // its edges where the buffer sees more of the line.
    bool looksAtEdges = false;
};
LineReading readLines(const char* pattern);

} // namespace logpeek
