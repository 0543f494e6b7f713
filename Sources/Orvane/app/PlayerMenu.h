#pragma once

#include "PlayerCommands.h"

#include <QMenu>

#include <optional>

class CommandRegistry;

// Player: transport commands over the active window's PlayerCommands; "Loop" and "Mute" only while a
// record is published. The bare arrow keys step frames only while the player window is active, since
// every other window leaves these items disabled.
class PlayerMenu : public QMenu
{
    Q_OBJECT

public:
    PlayerMenu(CommandRegistry &registry, QWidget *parent = nullptr);

    void refresh();

private:
    QAction *addCommand(const QString &title, std::function<void(const PlayerCommands &)> call);

    CommandRegistry &m_registry;
    std::optional<PlayerCommands> m_player;
    QAction *m_play;
    QAction *m_pause;
    QAction *m_recue;
    QAction *m_next;
    QAction *m_previous;
    QAction *m_loop;
    QAction *m_mute;
};
