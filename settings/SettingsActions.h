#pragma once

// The settings window's action buttons that change the stack's settings as a whole: reset to defaults,
// new profile, switch profile, delete profile, and the two steps they share with the save: ask and stop
// first, hide the windows and reload last.

#include <QString>

#include <functional>

class QWidget;
class TForm4;

namespace settings
{

struct StopOutcome {
    bool goOn = false;
    bool wasRunning = false;
};

// Asks textKey's question (always, or only while the servers run), stops running servers and leaves the
// panel busy with the five action buttons disabled. goOn is false when the answer was not OK, when the
// panel began to exit meanwhile, or when a start or stop runs by the time the box closes: then nothing
// has changed.
StopOutcome StopForChange(TForm4& f, const QString& textKey, bool askAlways);

// The windows a reload shows again: which were open, and the settings window's page and place (the top
// left corner of its client area).
struct OpenWindows {
    bool com5 = false, com7 = false, com8 = false, com10 = false, com13 = false;
    int act = 0, left = 0, top = 0;
};
// Hides the About, settings, log, update and converter windows, noting which were open.
OpenWindows HideOpenWindows();

// Hides the About, settings, log, update and converter windows and asks for the reload that re-creates
// the settings window, re-opens what was open and starts the servers again when they ran. The reload
// runs from the event loop, after the click handler that asked for it has returned.
void HideWindowsAndReload(TForm4& f, bool wasRunning);

// The error box of the settings window: the text, with the application title and "sv187" as caption.
void settingsError(TForm4& f, const QString& text);

// What the new-profile button needs of the save: a check of every field that may refuse the save (a box
// told the user why), run before anything is stopped; and the save itself into the current profile.
struct SaveSteps {
    std::function<bool()> check;
    std::function<bool()> save;
};

// The buttons. form7 is the settings window: Edit22 (the new profile's name), Label45 (its label) and
// ListBox1 (the profiles) are looked up there by name.
void ResetToDefaults(TForm4& f);
void NewProfile(TForm4& f, QWidget* form7, const SaveSteps& steps);
void SwitchToSelectedProfile(TForm4& f, QWidget* form7);
void DeleteSelectedProfile(TForm4& f, QWidget* form7);

// Fills the profile list with the installation's profiles and selects the current one; when the current
// one is not there, no entry is selected.
void FillProfileList(TForm4& f, QWidget* form7);

} // namespace settings
