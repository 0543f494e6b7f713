#pragma once

#include <QList>
#include <QString>

#include <optional>

// The longest names a destination's file system holds, and the rows whose outputs would pass that: a
// name too long can only fail at run time (a folder of frames after its first frames were written), so
// the check of the names flags it before a run. Plain functions, any thread.
class NameLimit
{
public:
    // A row's label ("row 3") and the longest name its output would put into a folder.
    struct Row
    {
        QString label;
        QString name;
    };

    // The longest name in bytes that the file system holding `folder` allows; a folder not made yet is
    // asked of the nearest folder above it that exists. 255 when the file system does not say.
    static qsizetype of(const QString &folder);

    // "<k> row(s) would write a name too long for the destination, where names hold at most <limit>
    // bytes — <labels>:" and a line per row, "<label>: “<name>” (<n> bytes)"; none when every name fits.
    static std::optional<QString> problem(const QList<Row> &rows, qsizetype limit);
};
