#pragma once

#include <QDropEvent>
#include <QMimeData>
#include <QPoint>

#include <gtest/gtest.h>

#include <functional>

// Drops of files must be taken as copies (or links), never as moves, whatever the source proposes: a drop
// answered as a move lets a file manager delete the originals. A drag that can only move is refused.
// Sends a drag-enter, a drag-move and a drop of `dragged` to `target` for each way a source offers
// moving, with moving proposed, and checks each answer. `entered(taken)` runs after each drag-enter and
// `dropped(taken)` after each drop, for what the target itself shows or does.
inline void expectFileDropsTakenAsCopies(QObject *target,
                                         const QMimeData &dragged,
                                         QPoint at,
                                         const std::function<void(bool taken)> &entered,
                                         const std::function<void(bool taken)> &dropped)
{
    const struct
    {
        const char *what;
        Qt::DropActions offered;
        Qt::DropAction answer; // IgnoreAction: refused
    } cases[] = {
        {"only moving", Qt::MoveAction, Qt::IgnoreAction},
        {"copy or move, move proposed", Qt::CopyAction | Qt::MoveAction, Qt::CopyAction},
        {"link or move, move proposed", Qt::LinkAction | Qt::MoveAction, Qt::LinkAction},
    };
    // Straight to the target: outside a real drag session the application does not route drag events.
    // Shift makes moving the proposed action wherever the source offers it.
    const Qt::KeyboardModifiers moving = Qt::ShiftModifier;
    const QPoint over = at + QPoint(2, 2);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const bool taken = c.answer != Qt::IgnoreAction;
        QDragEnterEvent enter(at, c.offered, &dragged, Qt::LeftButton, moving);
        ASSERT_EQ(enter.proposedAction(), Qt::MoveAction);
        target->event(&enter);
        EXPECT_EQ(enter.isAccepted(), taken);
        entered(taken);
        QDragMoveEvent move(over, c.offered, &dragged, Qt::LeftButton, moving);
        target->event(&move);
        EXPECT_EQ(move.isAccepted(), taken);
        QDropEvent drop(QPointF(over), c.offered, &dragged, Qt::LeftButton, moving);
        target->event(&drop);
        EXPECT_EQ(drop.isAccepted(), taken);
        if (taken) {
            EXPECT_EQ(enter.dropAction(), c.answer);
            EXPECT_EQ(move.dropAction(), c.answer);
            EXPECT_EQ(drop.dropAction(), c.answer);
        }
        dropped(taken);
    }
}
