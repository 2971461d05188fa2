// Members whose subsystems come later; each is replaced by its real definition in its own folder.
#include "general.h"
#include "platform/Dialogs.h"

// clang-format off

void TForm4::GreetNewMachine() {}
bool TForm4::IsAutoRun() { return false; }
bool TForm4::StartWebPanel() { return false; }
void TForm4::StopWebPanel() {}
// clang-format on
