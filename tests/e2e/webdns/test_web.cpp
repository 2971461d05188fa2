#include "StackTree.h"
