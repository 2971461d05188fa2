#pragma once

// The name server and the web servers run as the tests' own user (their workers drop to another user
// when that is root: see e2e::openToServerUsers).

#include "e2e/common/ServerRun.h"

namespace webdns_e2e
{
using namespace e2e;
} // namespace webdns_e2e
