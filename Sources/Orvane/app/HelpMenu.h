#pragma once

#include <QMenu>

class ShellActions;

// Help: the user manual, the two support requests and the manual update check (the desktop has no
// application menu to hold it). Acts on the app-wide services, whatever window is active.
class HelpMenu : public QMenu
{
    Q_OBJECT

public:
    HelpMenu(ShellActions &actions, QWidget *parent = nullptr);

    void refresh();

private:
    ShellActions &m_actions;
    QAction *m_checkForUpdates;
};
