#include "ProcessTables.h"

namespace core {

ProcessTables& processTables()
{
    static ProcessTables t;
    return t;
}

} // namespace core
