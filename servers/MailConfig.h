#pragma once

#include <QString>

// Where the mail relay's settings come from and go to, under the program folder.
QString mailTemplatePath(const QString& rootDir);
QString mailTargetPath(const QString& rootDir);

// The relay's encryption word for the position stored by the settings window: 0 "none", 1 "auto",
// 2 "ssl", 3 "tls". Any other position throws EConfigWriteError, so a damaged profile is reported
// rather than quietly sending mail in the clear.
QString smtpSslWord(int position);

// Start stage: writes modules/sendmail/sendmail.ini from its template and the profile's mail settings
// (an SMTP server, or the local mail folder). No template: nothing changes. The file holds the mail
// passwords and is created readable by the user only. False, with the cause logged and the old file
// left as it was, when a setting is missing or malformed, the template cannot be read or the file
// cannot be written (for instance a missing modules/sendmail folder).
bool WriteMailConfig();
