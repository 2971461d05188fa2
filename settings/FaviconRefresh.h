#pragma once

// The favicon cache refresh of the links page: the cache is emptied and every web link of the profile's
// saved link list is fetched again, eight at a time, while the progress window counts the fetches.

class QWidget;
class TForm4;

namespace settings
{

// The refresh button's handler; owner is the window of the button, which the progress window opens
// over. A press while a refresh runs is ignored.
void BitBtn2Click(TForm4& f, const QWidget* owner = nullptr);

// The progress window of the refresh (with taskbar progress where the panel shows it): reset with a
// caption and shown over owner; one more expected fetch; one fetch done; completed and hidden.
void refreshProgressStart(TForm4& f, const QWidget* owner = nullptr);
void refreshProgressGrow(TForm4& f);
void refreshProgressStep();
void refreshProgressFinish(TForm4& f);

} // namespace settings
