// Entry handlers whose subsystems come later; each is deleted here when its real definition lands.
#include "app/general.h"

// clang-format off
void TForm4::Switchprofile(QObject*) {}
// clang-format on
