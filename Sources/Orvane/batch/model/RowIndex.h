#pragma once

#include "Orvane/engine/Item.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// The table position of each row id, kept with the batch model's rows: a lookup by id compares about
// one id, however long the list. It counts the ids its lookups compared (those a lookup passes over on
// its way included), so that the cost of a lookup can be seen without a clock. One thread at a time.
class RowIndex
{
public:
    // Indexes these rows, in their order.
    void assign(const QList<Item> &rows);
    // The position of the row with this id, or none.
    std::optional<qsizetype> find(const QString &id) const;
    bool contains(const QString &id) const { return find(id).has_value(); }
    // The ids compared by every find() so far.
    qint64 compared() const { return m_compared; }

private:
    // A row id whose every comparison is counted.
    struct Key
    {
        QString id;
        static void counted();
        friend bool operator==(const Key &a, const Key &b)
        {
            counted();
            return a.id == b.id;
        }
        friend size_t qHash(const Key &key, size_t seed) noexcept { return qHash(key.id, seed); }
    };

    QHash<Key, qsizetype> m_positions;
    mutable qint64 m_compared = 0;
};
