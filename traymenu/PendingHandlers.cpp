// Entry handlers whose subsystems come later; each is deleted here when its real definition lands.
#include "app/general.h"

// clang-format off
void TForm4::Switchprofile(QObject*) {}
void TForm4::HTML1Click(QObject*) {}
void TForm4::HTML2Click(QObject*) {}
void TForm4::MOpen(QObject*) {}
// clang-format on
