/*
 * Rebuilds the id-to-position hash on each assign.
 */
#include "RowIndex.h"

void RowIndex::assign(const QList<Item> &rows)
{
    m_positions.clear();
    m_positions.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        m_positions.insert(Key {rows.at(i).id}, i);
}

std::optional<qsizetype> RowIndex::find(const QString &id) const
{
    // Only this probe key points at the observer, so the insertions in assign report nothing.
    const auto at = m_positions.constFind(Key {id, &m_observer});
    if (at == m_positions.cend())
        return std::nullopt;
    return *at;
}
