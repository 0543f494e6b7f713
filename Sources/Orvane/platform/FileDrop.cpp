/*
 * Answers drag and drop events for files so that the source is never told to move its originals.
 * Copy is chosen first, then link, and an offer of moving alone is refused.
 */
#include "FileDrop.h"

#include <QDropEvent>

namespace FileDrop {

bool accept(QDropEvent *event)
{
    const Qt::DropActions offered = event->possibleActions();
    const Qt::DropAction action = offered.testFlag(Qt::CopyAction)   ? Qt::CopyAction
                                  : offered.testFlag(Qt::LinkAction) ? Qt::LinkAction
                                                                     : Qt::IgnoreAction;
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return false;
    }
    event->setDropAction(action);
    event->accept();
    return true;
}

} // namespace FileDrop
