#pragma once

#include <QString>

// The user's scripts around the start and the stop: userdata/<name>.tpl.sh is expanded into
// userdata/<name>.sh and run with /bin/sh in the program folder and the server environment. The panel
// waits for the script without a time limit (a script that never ends holds the panel).
//   name: pre_start, start, stop or post_stop. stop and post_stop are skipped while the panel exits.
void RunHook(const QString& name, bool exiting = false);

// The address a hook's "%ip%" receives: the "ip" setting, or 0.0.0.0 for "*".
QString hookAddress(const QString& ip);
