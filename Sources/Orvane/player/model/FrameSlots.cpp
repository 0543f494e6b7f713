/*
 * Tracks which buffer slots are busy, hands out free ones round the ring from a preferred slot,
 * and signals whenever one is freed.
 */
#include "FrameSlots.h"

#include <algorithm>

FrameSlots::FrameSlots(qint64 slotCount, QObject *parent)
    : QObject(parent)
    , m_busy(size_t(std::max<qint64>(slotCount, 1)), false)
{ }

qint64 FrameSlots::busyCount() const
{
    return std::count(m_busy.begin(), m_busy.end(), true);
}

std::optional<qint64> FrameSlots::acquire(qint64 preferred)
{
    const qint64 count = slotCount();
    // Example: 4 slots and preferred -1 start the search at slot 3.
    const qint64 start = (preferred % count + count) % count;
    for (qint64 step = 0; step < count; ++step) {
        const qint64 slot = (start + step) % count;
        if (!m_busy[size_t(slot)]) {
            m_busy[size_t(slot)] = true;
            return slot;
        }
    }
    return std::nullopt;
}

void FrameSlots::release(qint64 slot)
{
    if (slot < 0 || slot >= slotCount() || !m_busy[size_t(slot)])
        return;
    m_busy[size_t(slot)] = false;
    emit released();
}
