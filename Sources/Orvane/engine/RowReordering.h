#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Moving rows of the batch list, as pure functions over the rows' ids. A drop offset is a position
// between rows counted in the list before the move: 0 is before the first row, ids.size() after the last.

// The ids with the `moving` ones taken out as one block (in list order, not the set's) and inserted at
// the drop offset `to`, less the moving ids that stood before it; a negative offset counts as 0 and one
// past the end as the end. Ids of `moving` that are not in the list are ignored; when none is in it,
// the list comes back unchanged.
QStringList reorderedIDs(const QStringList &ids, const QSet<QString> &moving, qint64 to);

// The drop offset that moves the selection one row: up when `by` is negative, down otherwise. None when
// the selection holds none of the ids or is already at that end of the list.
std::optional<qint64> stepTarget(const QStringList &ids, const QSet<QString> &moving, qint64 by);
