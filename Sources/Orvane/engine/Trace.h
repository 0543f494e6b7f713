#pragma once

#include <QString>

// The application's only diagnostic log: one-line messages on standard error, switched on when the
// environment variable ORVANE_TRACE is exactly "1" when the first message is traced. Safe to call from
// any thread; a failed write is ignored and never stops the program.
class Trace
{
public:
    Trace() = delete;

    // Read once per run, on first use; later changes of the environment switch nothing.
    static bool on();

    // Writes "TRACE ", the message and a line feed, as UTF-8, in one write to standard error when on().
    // The message is written unchanged, line feeds included.
    static void log(const QString &message);
};
