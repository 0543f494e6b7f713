#pragma once

#include "Orvane/engine/Item.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The table position of each row id, kept with the batch model's rows: a lookup by id compares about
// one id, however long the list. An observer, when one is set, is told of every comparison of two ids a
// lookup makes (those it passes over on its way included), so that whoever set it can count what
// lookups cost without a clock. One thread at a time.
class RowIndex
{
public:
    using Observer = std::function<void()>;

    // Indexes these rows, in their order.
    void assign(const QList<Item> &rows);
    // The position of the row with this id, or none.
    std::optional<qsizetype> find(const QString &id) const;
    bool contains(const QString &id) const { return find(id).has_value(); }
    // Replaces the observer of comparisons (none: nobody is told).
    void observeComparisons(Observer observer) { m_observer = std::move(observer); }

private:
    // A row id. The key a lookup searches with carries the index's observer and tells it of each
    // comparison; the stored keys carry none.
    struct Key
    {
        QString id;
        const Observer *observer = nullptr;
        friend bool operator==(const Key &a, const Key &b)
        {
            if (const Observer *observer = a.observer ? a.observer : b.observer; observer && *observer)
                (*observer)();
            return a.id == b.id;
        }
        friend size_t qHash(const Key &key, size_t seed) noexcept { return qHash(key.id, seed); }
    };

    QHash<Key, qsizetype> m_positions;
    Observer m_observer;
};
