#pragma once

#include <QString>

namespace core
{

// The longest host name and the longest label that name servers, web servers and resolvers take.
inline constexpr int kMaxHostNameLength = 253;
inline constexpr int kMaxLabelLength = 63;

// A site name the panel accepts: labels of 1 to 63 ASCII letters, digits and inner "-" (no label
// starts or ends with "-"), joined by single dots, 253 characters at most, and not made of digits,
// dots and dashes alone (so an address such as 127.0.0.1 or a date such as 2014-05 is never taken for
// a site). Names from the lists and folder names both pass this one rule before they reach the hosts
// file, the DNS zones or a server configuration, so every name one of them takes, all of them take.
bool IsValidHostName(const QString& name);

// True for a name that keeps the older, looser rule (host characters only, not starting with "-" or
// ".", not digits, dots and dashes alone) but not IsValidHostName: a folder meant as a site whose name
// a server would refuse, worth a log line rather than the silence other folders get.
bool LooksLikeHostName(const QString& name);

// An alias: a host name, or the wildcard "*." followed by a host name, 253 characters in all.
bool IsValidAliasName(const QString& name);

} // namespace core
