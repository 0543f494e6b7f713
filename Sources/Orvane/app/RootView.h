#pragma once

#include <QWidget>

class PlayerInbox;
class ShellActions;
class Support;
class Updater;

// The main window's root: builds the batch window's content and hands it the three app-wide objects
// and the shell's actions (opening a window by id).
// Each main window has its own, and with it its own batch state and engine client. Main thread.
class RootView : public QWidget
{
    Q_OBJECT

public:
    RootView(PlayerInbox &inbox,
             Updater &updater,
             Support &support,
             ShellActions &shell,
             QWidget *parent = nullptr);
};
