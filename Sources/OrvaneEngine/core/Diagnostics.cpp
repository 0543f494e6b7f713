#include "Diagnostics.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {
std::mutex errorMutex;

void writeLine(const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::lock_guard lock(errorMutex);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}
} // namespace

bool Diagnostics::tracing()
{
    static const bool on = [] {
        const char *value = std::getenv("ORVANE_TRACE");
        return value && std::strcmp(value, "1") == 0;
    }();
    return on;
}

void Diagnostics::note(const QString &text)
{
    writeLine(QStringLiteral("orvane-bridge: ") + text);
}

void Diagnostics::trace(const QString &text)
{
    if (tracing())
        writeLine(QStringLiteral("TRACE engine: ") + text);
}
