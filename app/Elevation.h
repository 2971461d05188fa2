#pragma once

#include <QString>

// Restarts the program file with administrator (root) rights: "/setup" (followed by the panel's runtime
// folder) for the runtime installers' copy, "/wait" for the panel itself, which then waits for this copy
// to end. Returns why it was not started when others than root and the user could change the program
// or a folder on its way from "/" (see runtimesetup::programRefusal); empty when it was handed on.
QString RunElevated(const QString& path, bool setup);
