#pragma once

#include <QUuid>

#include <functional>

// Published by the batch window: shows its open panel for adding sources. No menu item reads it (File >
// "Open…" goes through BatchCommands::openFiles). Equal only to itself. Main thread only.
struct OpenAction
{
    QUuid id = QUuid::createUuid();
    std::function<void()> run {};

    friend bool operator==(const OpenAction &a, const OpenAction &b) { return a.id == b.id; }
};
