// Stages of the start that the launch, readiness and hook code define; until then they do nothing and
// a start that reaches them ends without an outcome (see StartProcedure).
#include "StartStages.h"

void PrepareLaunchTasks(TForm4&) {}
bool SetServerEnvironment(TForm4&)
{
    return true;
}
void RunHook(TForm4&, const QString&) {}
void LaunchServers(TForm4&) {}
void CheckServersReady(TForm4&) {}
