// Members whose subsystems come later; each is replaced by its real definition in its own folder.
#include "general.h"
#include "platform/Dialogs.h"

// clang-format off

void TForm4::MSettings(QObject*) {}
void TForm4::Timer1Timer(QObject*) {}
void TForm4::ReloadFor(QObject*, bool, bool, bool, bool, bool, bool, int, int, int) {}
void TForm4::GreetNewMachine() {}
bool TForm4::IsAutoRun() { return false; }
bool TForm4::StartWebPanel() { return false; }
void TForm4::StopWebPanel() {}
// clang-format on
