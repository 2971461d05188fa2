#pragma once

#include <QString>

namespace core
{

// A site name the panel accepts: ASCII letters, digits, "." and "-" only, not starting with "-" or ".",
// and not made of digits, dots and dashes alone (so an address such as 127.0.0.1 or a date such as
// 2014-05 is never taken for a site). Names from the lists and folder names both pass this rule before
// they reach the hosts file, the DNS zones or a server configuration.
bool IsValidHostName(const QString& name);

// An alias: a host name, or the wildcard "*." followed by a host name.
bool IsValidAliasName(const QString& name);

} // namespace core
