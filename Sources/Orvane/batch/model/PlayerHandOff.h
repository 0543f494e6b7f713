#pragma once

#include "Orvane/batch/model/WrittenOutput.h"
#include "Orvane/engine/Item.h"

#include <QHash>
#include <QString>

#include <functional>

class PlayerInbox;

// Hands a row's written output to the player window: the output's file URL goes into the app-wide
// PlayerInbox, then the window with id "player" is opened, which takes the request and opens the clip.
// Files and folders are handed over alike; the player decides what it can open. Main thread.
class PlayerHandOff
{
public:
    // openWindow opens the application's window with the given id.
    PlayerHandOff(PlayerInbox &inbox, std::function<void(const QString &windowId)> openWindow);

    // Does nothing but a trace line when the row has no written output.
    void openInPlayer(const Item &row, const QHash<QString, WrittenOutput> &written) const;

private:
    PlayerInbox &m_inbox;
    std::function<void(const QString &)> m_openWindow;
};
