#pragma once

#include <QMenu>

class CommandRegistry;

// File: "Open…", "Show Destination in File Manager", "Clear Destination…" over the active window's
// BatchCommands, then closing the window and quitting. Kept current from the registry.
class FileMenu : public QMenu
{
    Q_OBJECT

public:
    FileMenu(CommandRegistry &registry, QWidget *parent = nullptr);

    void refresh();

private:
    CommandRegistry &m_registry;
    QAction *m_open;
    QAction *m_reveal;
    QAction *m_clear;
};
