#pragma once

class CommandRegistry;
class QMainWindow;
class ShellActions;

// Builds the one menu bar of the application into a window: File, Edit, Convert, Player, Window, Help.
// Every window gets the same menus; what they act on is the active window's published records.
class MenuBarBuilder
{
public:
    static void install(QMainWindow *window, CommandRegistry &registry, ShellActions &actions);
};
