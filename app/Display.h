#pragma once

#include <optional>

// Whether anyone can see the panel's windows and answer them: not on Qt's offscreen or minimal
// platform, nor where the environment names neither an X11 nor a Wayland display (a service, a
// container, a login over SSH). Without one, boxes and balloons go to standard error and nothing waits
// for a choice.
bool hasDisplay();

// Test seam: hasDisplay() gives this answer until it is reset with std::nullopt.
void setHasDisplayForTests(std::optional<bool> answer);
