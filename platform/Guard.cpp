#include "Guard.h"

#include <cstdio>

namespace platform {

namespace {
ErrorReporter& reporter()
{
    static ErrorReporter r;
    return r;
}
} // namespace

void setErrorReporter(ErrorReporter r)
{
    reporter() = std::move(r);
}

void reportError(const QString& message)
{
    try {
        if (reporter()) {
            reporter()(message);
            return;
        }
    } catch (...) {
        // A failing reporter must not take the event loop down with it.
    }
    std::fprintf(stderr, "Tavrix: %s\n", message.toUtf8().constData());
}

} // namespace platform
