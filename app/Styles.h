#pragma once

#include <QPalette>
#include <QString>
#include <QStringList>

#include <optional>

class TForm4;

// The panel's visual styles: "Windows" is the platform's own look; every other name is Fusion with the
// palette and style sheet the program carries for it.

// The names the "skin" setting takes, "Windows" first, as the settings window offers them.
QStringList panelStyleNames();
// The carried style of an exact name; nothing for "Windows" and for a name the panel does not know.
struct PanelStyle {
    QPalette palette;
    QString styleSheet;
    bool dark = false;
};
std::optional<PanelStyle> panelStyle(const QString& name);

// Sets the style "skin" names for the whole application. A name the panel does not know gives the
// platform's own look, as "Windows" does. Returns whether a carried style is in use.
bool applyPanelStyle(const QString& skin);

// A design size times the display scaling, to the nearest whole pixel (halves to the even neighbour).
int scaledSize(int design, double scale);

// The secondary windows' sizes for the display scaling, in the loader's order.
void applyWindowSizes(TForm4& form);
