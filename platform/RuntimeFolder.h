#pragma once

#include <QString>

namespace platform
{

// Where XDG_RUNTIME_DIR is not set (root without a desktop login, a service, su) Qt makes a folder of its
// own and warns about it at every look-up. Before Qt starts, the panel sets the variable to a private
// folder of its own under base (the temporary folder): "runtime-<uid>", made mode 0700 or, when it is
// there, used only when it is a real folder (no link) of this user, tightened to 0700. One another user
// made, or a link, is never used: a fresh folder of its own is made instead ("runtime-<uid>-XXXXXX")
// and notice tells which. Nothing is changed when the variable is set. Returns the folder it set, or
// the empty string.
QString preparePrivateRuntimeFolder(const QString& base, QString* notice);

} // namespace platform
