#include "RowIndex.h"

namespace {

// Comparisons of row ids made on this thread; each find() takes the ones it made.
thread_local qint64 comparisons = 0;

} // namespace

void RowIndex::Key::counted()
{
    ++comparisons;
}

void RowIndex::assign(const QList<Item> &rows)
{
    m_positions.clear();
    m_positions.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        m_positions.insert(Key {rows.at(i).id}, i);
}

std::optional<qsizetype> RowIndex::find(const QString &id) const
{
    const qint64 before = comparisons;
    const auto at = m_positions.constFind(Key {id});
    m_compared += comparisons - before;
    if (at == m_positions.cend())
        return std::nullopt;
    return *at;
}
