#pragma once

// The relay's two logs: the error log (every refusal and failed delivery) and the mail log, which the
// panel's log viewer shows and whose lines name the kept mails.

#include <string>

namespace sendmail
{

// "yyyy-mm-dd hh:mm:ss" in local time.
std::string stampNow();

// Appends "stamp text" as one line (one write, so lines of relays running side by side do not mix).
// Control characters in text become "?", so a header cannot forge a line. False when the file cannot
// be opened or written (a link in the log's place is not followed); the file is created readable by its
// owner only.
bool appendLogLine(const std::string& path, const std::string& text);

} // namespace sendmail
