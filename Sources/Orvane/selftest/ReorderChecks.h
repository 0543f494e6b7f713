#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

class Report;

// Groups 6 and 8 of the battery: the batch list's row moves, by drop offset and by single keyboard steps,
// on the rows a, b, c, d. Pure rules; no engine.
class ReorderChecks
{
public:
    // Group 6: writes the line and the failures; gives the failures.
    static QStringList reorder(Report &report);
    // Group 8: writes the line and the failures; gives the failures.
    static QStringList keyboard(Report &report);

    // The orders a selection passes through when it is stepped in one direction until no step is left
    // (at most 10), each order joined without separator.
    static QStringList walk(const QStringList &ids, const QSet<QString> &moving, qint64 step);
};
