#pragma once

#include <QString>

class TForm4;

// Window steps of a settings load that belong to the look and the texts of the panel. They run after
// the new settings map is in place; each reads only Settings.

// The visual style named by "skin" (with the grey bands of the About and update windows only in the
// platform's own look), the secondary windows' sizes for the display scaling, and the focus back on
// the open log viewer or settings window.
void ApplyLoaderStyleAndSizes(TForm4& form);

// How a language calls itself ("Русский" for "Russian"): what the language box shows of a language file.
QString LanguageOwnName(const QString& langName);

// The tray icon's tool tip: the product (or the program's own title), the profile, and with "showversion"
// the chosen server versions, one a line.
QString TrayHintText(TForm4& form);
void ApplyTrayHint(TForm4& form);
// The captions, labels and hints of the secondary windows in the loaded language.
void ApplyInterfaceTexts(TForm4& form);
