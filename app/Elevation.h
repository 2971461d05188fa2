#pragma once

#include <QString>

// Restarts the program file with administrator (root) rights: "/setup" (followed by the panel's runtime
// folder) for the runtime installers' copy, "/wait" for the panel itself, which then waits for this copy
// to end.
void RunElevated(const QString& path, bool setup);
