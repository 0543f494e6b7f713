#pragma once

#include <QObject>

#include <optional>
#include <vector>

// Hands out the slots of one clip's frame buffer, so that no two decodes use a slot at once: a slot is
// busy from the frame request that fills it until the rendering that reads it has ended. Otherwise a later
// request could have the engine rewrite a slot while an earlier decode still reads it. Main thread.
class FrameSlots : public QObject
{
    Q_OBJECT

public:
    explicit FrameSlots(qint64 slotCount, QObject *parent = nullptr);

    qint64 slotCount() const { return qint64(m_busy.size()); }
    qint64 busyCount() const;

    // The first free slot from `preferred` (taken modulo the slot count) onwards around the ring, now
    // busy; none when every slot is busy.
    std::optional<qint64> acquire(qint64 preferred);
    // Frees a slot taken by acquire(); emits released().
    void release(qint64 slot);

signals:
    void released();

private:
    std::vector<bool> m_busy;
};
