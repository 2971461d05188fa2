#pragma once

// The start's stages that come after the configuration files: the launch tasks' shared state, the
// servers' environment, the user's hooks, the launch and the readiness check. Each is one call of
// TForm4::MStart; their definitions live with the launch, readiness and hook code.

#include <QString>

class TForm4;

// Before the guard: the state that this run's background launch tasks share.
void PrepareLaunchTasks(TForm4& f);

// PATH and the servers' environment variables. False (the cause logged) ends the start before launch.
bool SetServerEnvironment(TForm4& f);

// The user's script of that name ("pre_start", "start", "stop", "post_stop"), waited for.
void RunHook(TForm4& f, const QString& name);

// Launches the servers in their fixed order without waiting for them.
void LaunchServers(TForm4& f);

// Polls until every server is ready or the time is up, then ends the start: stRunning on success, the
// whole stop procedure on failure.
void CheckServersReady(TForm4& f);
