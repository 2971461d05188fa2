#pragma once

#include <QString>

#include <exception>
#include <functional>

namespace platform {

// Every entry from the event loop (slot, timer, request handler, future completion) runs through
// guard(): no exception crosses the event loop. The reporter shows the "standard error message"
// and logs it; the application installs its own, the default writes to standard error.
using ErrorReporter = std::function<void(const QString& message)>;
void setErrorReporter(ErrorReporter reporter);
void reportError(const QString& message);

template <class F>
bool guard(F&& f) noexcept
{
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        reportError(QString::fromUtf8(e.what()));
    } catch (...) {
        reportError(QStringLiteral("Unknown error"));
    }
    return false;
}

} // namespace platform
