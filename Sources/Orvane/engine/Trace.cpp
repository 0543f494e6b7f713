#include "Trace.h"

#include <QByteArray>

#include <cerrno>
#include <unistd.h>

bool Trace::on()
{
    static const bool enabled = qgetenv("ORVANE_TRACE") == "1";
    return enabled;
}

void Trace::log(const QString &message)
{
    if (!on())
        return;
    const QByteArray line = "TRACE " + message.toUtf8() + '\n';
    // One write per line keeps lines whole between threads and the engine child, which shares the
    // stream. Only an interrupted or partial write is carried on; any other failure drops the line.
    const char *data = line.constData();
    qsizetype left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        left -= written;
    }
}
