#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The texts of the batch window's status line, worked out from the window's state: what it is doing or
// what stands in the way, in one line, and the full text behind it. Plain value, any thread.
struct StatusLine
{
    bool converting = false;
    bool scanning = false;
    std::optional<QString> besideIssue;
    std::optional<QString> problem;
    QStringList problems;
    QString lastLog;
    // The whole text behind the last log (the files an add refused), empty when the line says it all.
    QString lastLogDetail;
    bool hasRows = false;

    // The first that applies: the run's last log ("Converting…" while empty), "Reading files…", the
    // write-beside issue, the problem, the first validation problem (with "  (and <n> more)"), the last
    // log, "Nothing to convert", "Ready.".
    QString status() const;
    // The write-beside issue, else the problem, else every validation problem with blank lines between,
    // else, while the status shows the last log, the text behind it.
    QString detail() const;
    // The detail holds more than one line, or there is more than one validation problem.
    bool hasDetail() const;

    // The first non-empty line, trimmed of space separators and tabs; a line ending in ":" is cut before
    // its last " — " (else its last " - ", else only the colon goes) and ends with ".".
    static QString oneLine(const QString &text);
};
