#pragma once

#include <QUuid>

#include <functional>

// Published by the batch window for Edit > "Remove from List". Every record carries an identifier of its
// own, made when it is built; two records are equal only when they are the same build, so a window that
// republishes always counts as a change. Built, read and called on the main thread.
struct RemoveAction
{
    QUuid id = QUuid::createUuid();
    // Whether there is anything to remove now: the menu item is enabled exactly then.
    std::function<bool()> canRun {};
    // Removes the selected rows from the batch list.
    std::function<void()> run {};

    friend bool operator==(const RemoveAction &a, const RemoveAction &b) { return a.id == b.id; }
};
