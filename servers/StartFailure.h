#pragma once

// What the panel does when a start ends before any server was launched: the caller has logged the
// cause; this takes out the hosts block and the drive link the start wrote, adds the failure text, gives
// the menu and the dialog buttons back to the stopped state, leaves the busy state and shows the log.

class QMenu;
class TForm4;

// Enables or disables the tray menu's entries that act on running servers, by position: every root entry after
// the start entry up to the second separator, and the tools submenu's entries (the one right after that
// separator) before its own first separator. A separator is a separator action or an entry captioned
// "-". A menu without that layout has only what it holds of it disabled. Returns how many root entries
// were switched.
int setRunningEntries(QMenu* menu, bool enabled);
int disableRunningEntries(QMenu* menu);

// Enables or disables the settings window's five profile buttons and, with viewerToo, the log viewer's
// two delete buttons. Windows that do not exist are passed over.
void setStartButtonsEnabled(bool enabled, bool viewerToo);

// Takes out what the current start wrote outside the program folder and no stop has taken out (its hosts
// block, its drive link). A removal that fails is logged and stays recorded for the next try. Never throws.
void UndoStartWrites(TForm4& f);

// The start-failure reaction. Takes out what the start wrote (its servers never ran, so nothing else
// will), then ends with ServerState stStopped and the log viewer open on main.log.
void ReportStartFailure(TForm4& f);
