#pragma once

// The trust of the tree's certificate authority in the user's browsers, given and taken back only when
// the user asks (tools menu, or the trust-certificates script), never as a side effect of a start.
// Debian's mkcert does the work with CAROOT pointing at the tree's authority folder: it adds the
// authority to the NSS databases of Chromium (~/.pki/nssdb) and of every Firefox profile that exist,
// and, run as root, to the system's store as well. Run from an argument list, never through a shell.

#include "Certificates.h"

#include <QString>

namespace servers
{

struct TrustOptions {
    QString mkcert;   // the program; Debian's, found in the system's folders, when empty
    QString certutil; // NSS's tool that makes a missing database; likewise
    QString home;     // whose browser stores: HOME when empty
    bool systemStore = false; // the system's store as well (root only)
};

// The options for this process: the system's programs, HOME, the system's store when running as root.
TrustOptions currentTrustOptions();

enum class TrustAction { Install, Remove };

struct TrustOutcome {
    bool ok = false;
    QString detail; // the tool's own words, or the cause when !ok
};

// Installs or removes the authority of paths. Installing makes the authority first when the tree has
// none (so mkcert never makes one of its own there), and makes ~/.pki/nssdb when missing, so Chromium
// sees it. Removing a tree's authority that was never made or trusted succeeds and changes nothing.
TrustOutcome trustAuthority(const CertificatePaths& paths, TrustAction action, const TrustOptions& options);

} // namespace servers
