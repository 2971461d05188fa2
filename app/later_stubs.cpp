// Members whose subsystems come later; each is replaced by its real definition in its own folder.
#include "general.h"

#include <QCoreApplication>

// clang-format off

void TForm4::MStop(QObject*) {}
void TForm4::MMVC(QObject*) {}
void TForm4::MSettings(QObject*) {}
void TForm4::openlogs(QObject*) {}
void TForm4::Timer1Timer(QObject*) {}
void TForm4::Timer2Timer(QObject*) {}
void TForm4::Timer4Timer(QObject*) {}
void TForm4::Timer5Timer(QObject*) {}
void TForm4::ReloadFor(QObject*, bool, bool, bool, bool, bool, bool, int, int, int) {}
int TForm4::RunSetupCopy() { return 0; }
void TForm4::SendCommandMessage(const QString&) {}
bool TForm4::MakeTempCopy() { return true; }
void TForm4::GreetNewMachine() {}
bool TForm4::IsAutoRun() { return false; }
bool TForm4::StartWebPanel() { return false; }
// The exit's last two steps, so that a closed language picker and a session end already end the panel.
void TForm4::MExit(QObject*) { Exiting = true; QCoreApplication::exit(0); }
// clang-format on
