// Entry handlers whose subsystems come later; each is deleted here when its real definition lands.
#include "app/general.h"
