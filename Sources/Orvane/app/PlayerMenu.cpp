/*
 * The Player menu over the registry's current PlayerCommands. Transport items look the record up
 * again when triggered, through addCommand, while Loop and Mute act through the copy cached by
 * refresh. refresh runs on every registry change. It sets enabled, visible and checked state from
 * the record, or from a default record with all flags false when none is published.
 */
#include "PlayerMenu.h"
#include "CommandRegistry.h"

PlayerMenu::PlayerMenu(CommandRegistry &registry, QWidget *parent)
    : QMenu(QStringLiteral("&Player"), parent)
    , m_registry(registry)
{
    m_play = addCommand(QStringLiteral("Play"), [](const PlayerCommands &p) {
        if (p.play)
            p.play();
    });
    m_pause = addCommand(QStringLiteral("Pause"), [](const PlayerCommands &p) {
        if (p.pause)
            p.pause();
    });
    m_recue = addCommand(QStringLiteral("Recue"), [](const PlayerCommands &p) {
        if (p.recue)
            p.recue();
    });
    // Recue takes Ctrl+Left, leaving the bare arrows to the frame steps below.
    m_recue->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Left));
    addSeparator();
    m_next = addCommand(QStringLiteral("Next Frame"), [](const PlayerCommands &p) {
        if (p.step)
            p.step(1);
    });
    m_next->setShortcut(QKeySequence(Qt::Key_Right));
    m_previous = addCommand(QStringLiteral("Previous Frame"), [](const PlayerCommands &p) {
        if (p.step)
            p.step(-1);
    });
    m_previous->setShortcut(QKeySequence(Qt::Key_Left));
    addSeparator();
    // The two toggles act through the record current at the last refresh.
    m_loop = addAction(QStringLiteral("Loop"), this, [this] {
        if (m_player && m_player->toggleLoop)
            m_player->toggleLoop();
        refresh();
    });
    m_loop->setCheckable(true);
    m_mute = addAction(QStringLiteral("Mute"), this, [this] {
        if (m_player && m_player->toggleMute)
            m_player->toggleMute();
        refresh();
    });
    m_mute->setCheckable(true);

    connect(&m_registry, &CommandRegistry::changed, this, &PlayerMenu::refresh);
    refresh();
}

QAction *PlayerMenu::addCommand(const QString &title, std::function<void(const PlayerCommands &)> call)
{
    // The record is fetched when the item fires, so the command reaches the window active at that
    // moment. With no record published it does nothing.
    return addAction(title, this, [this, call] {
        if (const auto player = m_registry.player())
            call(*player);
    });
}

void PlayerMenu::refresh()
{
    m_player = m_registry.player();
    const bool present = m_player.has_value();
    // The default record has every flag false, so every transport item is disabled when no player
    // record exists.
    const PlayerCommands p = present ? *m_player : PlayerCommands {};

    // Play needs a clip that has finished loading and is not already playing.
    m_play->setEnabled(p.hasClip && !p.loading && !p.playing);
    m_pause->setEnabled(p.playing);
    m_recue->setEnabled(p.canRecue());
    m_next->setEnabled(p.hasClip && !p.atEnd);
    m_previous->setEnabled(p.hasClip && !p.atStart);
    // Loop and Mute are hidden, not just disabled, while no record is published.
    m_loop->setVisible(present);
    m_loop->setChecked(p.loop);
    m_mute->setVisible(present);
    m_mute->setChecked(p.muted);
    // Mute is enabled only when the clip has sound, but its check mark still follows muted.
    m_mute->setEnabled(p.hasSound);
}
