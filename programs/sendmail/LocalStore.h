#pragma once

// Mail kept locally: each message whole in a new file of the mail folder.

#include <string>

namespace sendmail
{

// The file extension for kept mails from the configured one: letters, digits, "-" and "_" only (it
// becomes part of a file name), else "eml".
std::string mailExtension(const std::string& configured);

// Stores message in folder as a new file named "yyyymmdd-hhmmss-uuuuuu-pid.ext" (local time, then
// microseconds and the process, so two mails of one second never meet; a name that is taken anyway
// gets "-2", "-3"…). Written under a temporary name and named only when whole and synced to disk, never
// over an existing file. Returns the new file's name, or "" with *error set (nothing is left behind then).
std::string storeMail(const std::string& folder, const std::string& extension, const std::string& message,
                      std::string* error);

} // namespace sendmail
