// Traces each argument as one message, so tests can watch standard error of a fresh process (the
// trace switch is read once per process). With "--late" first, it traces "early", then sets
// ORVANE_TRACE=1 and traces the rest.
#include "Orvane/engine/Trace.h"

#include <QByteArray>
#include <QString>

#include <cstring>

int main(int argc, char *argv[])
{
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--late") == 0) {
        Trace::log(QStringLiteral("early"));
        qputenv("ORVANE_TRACE", "1");
        first = 2;
    }
    for (int i = first; i < argc; ++i)
        Trace::log(QString::fromUtf8(argv[i]));
    return 0;
}
