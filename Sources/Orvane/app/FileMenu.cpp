/*
 * Builds the File menu: Open, Reveal and Clear Destination act through the active window's
 * BatchCommands, while Close and Quit act on the application directly. refresh(), run on every
 * registry change, enables the batch items only while the active window publishes a record, and
 * Clear only when that record also allows it.
 */
#include "FileMenu.h"
#include "CommandRegistry.h"

#include <QApplication>

FileMenu::FileMenu(CommandRegistry &registry, QWidget *parent)
    : QMenu(QStringLiteral("&File"), parent)
    , m_registry(registry)
{
    // Plain items look the record up again when chosen: the window may have changed since the last refresh.
    m_open = addAction(QStringLiteral("Open…"), this, [this] {
        if (const auto batch = m_registry.batch(); batch && batch->openFiles)
            batch->openFiles();
    });
    m_open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    addSeparator();
    m_reveal = addAction(QStringLiteral("Show Destination in File Manager"), this, [this] {
        if (const auto batch = m_registry.batch(); batch && batch->revealDestination)
            batch->revealDestination();
    });
    m_reveal->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    m_clear = addAction(QStringLiteral("Clear Destination…"), this, [this] {
        if (const auto batch = m_registry.batch(); batch && batch->clearDestination)
            batch->clearDestination();
    });
    addSeparator();
    QAction *close = addAction(QStringLiteral("Close Window"), this, [this] {
        // Closes the application's active window; with no window active, nothing happens.
        if (QWidget *window = QApplication::activeWindow())
            window->close();
    });
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    QAction *quit = addAction(QStringLiteral("Quit"), this, [] {
        // Windows are asked to close first, so each receives its close event before the event loop
        // is told to quit.
        QApplication::closeAllWindows();
        QCoreApplication::quit();
    });
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // QuitRole lets the platform move Quit into its own application menu where it has one.
    quit->setMenuRole(QAction::QuitRole);

    connect(&m_registry, &CommandRegistry::changed, this, &FileMenu::refresh);
    refresh();
}

void FileMenu::refresh()
{
    const auto batch = m_registry.batch();
    m_open->setEnabled(batch.has_value());
    m_reveal->setEnabled(batch.has_value());
    m_clear->setEnabled(batch && batch->canClearDestination);
}
