#pragma once

// The settings window's save: the checks that may refuse it, the writer, and the save button.

class TForm4;
class TForm7;

namespace settings
{

// Every field that can refuse the save, checked before anything is stopped or written: the web root's
// characters, the whole-number fields, and a control character (a line break, a tab…) in any value,
// list cell or autostart entry. A bad field gets an error box naming its label (a cell: its column's
// heading and its row's key); false then.
bool CheckSettingsFields(TForm4& f, TForm7& w);

// Writes the window's contents into the profile's settings file, its six list files and init.ini (each
// replaced whole; the files holding passwords readable by the user only), then applies the web control
// page and the start with the session. Every file's content is made before the first is written, so a
// refused value changes no file. A file that cannot be written stops the save with an error box: false,
// and the files after it keep what they held.
bool SaveSettings(TForm4& f, TForm7& w);

// The save button: check, ask and stop while the servers run, save, then hide the windows and reload,
// which happens even when a write failed so that the panel never stays busy.
void SaveButtonClick(TForm4& f, TForm7& w);

} // namespace settings
