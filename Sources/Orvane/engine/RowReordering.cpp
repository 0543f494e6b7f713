/*
 * Moves rows, chosen by ID, as one block to a slot, and finds the slot for a one-step move.
 */
#include "RowReordering.h"

#include <algorithm>

QStringList reorderedIDs(const QStringList &ids, const QSet<QString> &moving, qint64 to)
{
    QStringList moved;
    QStringList rest;
    for (const QString &id : ids)
        (moving.contains(id) ? moved : rest).append(id);
    if (moved.isEmpty())
        return ids;
    // A slot in the full list, less the moving rows before it, is a slot among the rest: with a b
    // c d, moving b, to 3 gives position 2 and the order a c b d.
    const qint64 limit = std::clamp<qint64>(to, 0, ids.size());
    const qint64 before = std::count_if(
        ids.cbegin(), ids.cbegin() + limit, [&](const QString &id) { return moving.contains(id); });
    const qint64 position = std::clamp<qint64>(limit - before, 0, rest.size());
    QStringList result = rest.mid(0, position);
    result += moved;
    result += rest.mid(position);
    return result;
}

std::optional<qint64> stepTarget(const QStringList &ids, const QSet<QString> &moving, qint64 by)
{
    qint64 first = -1;
    qint64 last = -1;
    for (qint64 i = 0; i < ids.size(); ++i) {
        if (!moving.contains(ids[i]))
            continue;
        if (first < 0)
            first = i;
        last = i;
    }
    if (first < 0)
        return std::nullopt;
    // Down needs last + 2 because reorderedIDs discounts the moving rows before the slot.
    const qint64 target = by < 0 ? first - 1 : last + 2;
    if (target < 0 || target > ids.size())
        return std::nullopt;
    return target;
}
