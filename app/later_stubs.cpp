// Members whose subsystems come later; each is replaced by its real definition in its own folder.
#include "general.h"

// clang-format off

void TForm4::MMVC(QObject*) {}
void TForm4::MSettings(QObject*) {}
void TForm4::openlogs(QObject*) {}
void TForm4::Timer1Timer(QObject*) {}
void TForm4::ReloadFor(QObject*, bool, bool, bool, bool, bool, bool, int, int, int) {}
int TForm4::RunSetupCopy() { return 0; }
bool TForm4::MakeTempCopy() { return true; }
void TForm4::GreetNewMachine() {}
bool TForm4::IsAutoRun() { return false; }
bool TForm4::StartWebPanel() { return false; }
void TForm4::StopWebPanel() {}
void TForm4::ShowSetupProgress() {}
// clang-format on
