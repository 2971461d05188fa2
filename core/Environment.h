#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace core {

// The value of a variable of the panel's own environment, or the empty string when it is not set.
QString GetEnvVar(const QString& name);

// Cleans value (";;" and doubled blanks collapsed, trimmed, one leading and one trailing ";" dropped,
// a lone ";" counts as empty) and sets it in the server environment. An empty result leaves the
// variable as it was. The panel's own environment is never changed.
void SetEnvVar(const QString& name, const QString& value);

// The one environment every server launch, hook and tool start uses. It starts as a copy of the
// panel's own environment and is changed only through SetEnvVar (main thread only).
QProcessEnvironment& serverEnvironment();

} // namespace core
