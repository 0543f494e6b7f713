#pragma once

#include <QUuid>

#include <functional>

// Published by the batch window for Edit > "Move Up" / "Move Down". The step is -1 (one place up) or +1
// (one place down). Equal only to itself (see RemoveAction). Main thread only.
struct MoveAction
{
    QUuid id = QUuid::createUuid();
    std::function<bool(int step)> canRun {};
    std::function<void(int step)> run {};

    friend bool operator==(const MoveAction &a, const MoveAction &b) { return a.id == b.id; }
};
