/*
 * Fills a window's menu bar in a fixed order: four registry-driven menus, a Window menu built here
 * over ShellActions::openWindow, then Help. Every menu is parented to the bar, so it is destroyed
 * with the window.
 */
#include "MenuBarBuilder.h"
#include "ConvertMenu.h"
#include "EditMenu.h"
#include "FileMenu.h"
#include "HelpMenu.h"
#include "PlayerMenu.h"
#include "ShellActions.h"

#include <QMainWindow>
#include <QMenuBar>

void MenuBarBuilder::install(QMainWindow *window, CommandRegistry &registry, ShellActions &actions)
{
    // QMainWindow::menuBar creates the bar on its first call.
    QMenuBar *bar = window->menuBar();
    bar->addMenu(new FileMenu(registry, bar));
    bar->addMenu(new EditMenu(registry, bar));
    bar->addMenu(new ConvertMenu(registry, bar));
    bar->addMenu(new PlayerMenu(registry, bar));

    // The desktop has no Window menu of its own; this is the only way to the Engine check window.
    QMenu *windows = bar->addMenu(QStringLiteral("&Window"));
    // The lambdas capture the ShellActions by reference, so it must outlive the window. Each tests
    // openWindow first, because calling an empty std::function throws bad_function_call.
    windows->addAction(QStringLiteral("Orvane"), windows, [&actions] {
        if (actions.openWindow)
            actions.openWindow(QStringLiteral("main"));
    });
    windows->addAction(QStringLiteral("Player"), windows, [&actions] {
        if (actions.openWindow)
            actions.openWindow(QStringLiteral("player"));
    });
    windows->addAction(QStringLiteral("Engine check"), windows, [&actions] {
        if (actions.openWindow)
            actions.openWindow(QStringLiteral("engine-check"));
    });

    bar->addMenu(new HelpMenu(actions, bar));
}
