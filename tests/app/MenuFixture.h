/*
 * Builds a QMainWindow with the application's menu bar installed over a given registry and set of
 * shell actions. The window gets a plain central widget, which tests use as the publisher of their
 * records. Menus and items are looked up by shown title, and every lookup returns null when the
 * title is not found.
 */
#pragma once

#include "Orvane/app/CommandRegistry.h"
#include "Orvane/app/MenuBarBuilder.h"
#include "Orvane/app/ShellActions.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <memory>

// A window with the application's menu bar over a registry of its own.
struct MenuWindow
{
    explicit MenuWindow(CommandRegistry &registry, ShellActions &actions)
        : window(std::make_unique<QMainWindow>())
    {
        // The window owns this widget. content() returns it, and it is the key under which tests
        // publish and withdraw records.
        window->setCentralWidget(new QWidget);
        MenuBarBuilder::install(window.get(), registry, actions);
    }

    QMenu *menu(const QString &title) const
    {
        for (QAction *action : window->menuBar()->actions()) {
            // Menu-bar titles carry mnemonic ampersands, which are stripped before comparing, so
            // "&Convert" matches "Convert". Item titles are compared as they are.
            if (action->menu() && action->text().remove(QLatin1Char('&')) == title)
                return action->menu();
        }
        return nullptr;
    }

    // The item titled `title` directly in `menu`, or null.
    static QAction *item(QMenu *menu, const QString &title)
    {
        if (!menu)
            return nullptr;
        for (QAction *action : menu->actions()) {
            if (action->text() == title)
                return action;
        }
        return nullptr;
    }

    QAction *item(const QString &menuTitle, const QString &title) const
    {
        return item(menu(menuTitle), title);
    }

    QWidget *content() const { return window->centralWidget(); }

    // Owned here, so the window and its menu bar are destroyed together with the fixture.
    std::unique_ptr<QMainWindow> window;
};
