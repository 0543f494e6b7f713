#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class CommandRegistry;
class PlayerInbox;
class QMainWindow;
class ShellActions;
class Support;
class Updater;

// The windowed application: owns the app-wide objects for the whole run, imports the earlier tool's
// settings before any window exists, builds every window with the one menu bar, and opens the two
// single windows ("player", "engine-check") by id. No window is restored from an earlier run. Lives on
// the main thread; QApplication must exist first.
class OrvaneApp : public QObject
{
    Q_OBJECT

public:
    explicit OrvaneApp(QObject *parent = nullptr);
    ~OrvaneApp() override;

    PlayerInbox &inbox() { return *m_inbox; }
    Updater &updater() { return *m_updater; }
    Support &support() { return *m_support; }
    CommandRegistry &commands() { return *m_commands; }
    ShellActions &actions() { return *m_actions; }

    // A new window of the main window group ("Orvane"), not yet shown.
    QMainWindow *makeMainWindow();
    // Shows the single window with this id, building it when it is not open and raising it when it is.
    // "main" brings back the main window (a new one when it was closed): the desktop has no dock or
    // window list of ours to reopen it from. Gives null for an unknown id.
    QMainWindow *openWindow(const QString &id);
    // The open single window with this id, or null.
    QMainWindow *window(const QString &id) const;

    // Opens the first main window and runs the event loop until the user quits.
    void run();

private:
    QMainWindow *makeWindow(const QString &title, QWidget *content);

    std::unique_ptr<PlayerInbox> m_inbox;
    std::unique_ptr<Updater> m_updater;
    std::unique_ptr<Support> m_support;
    CommandRegistry *m_commands;
    ShellActions *m_actions;
    QPointer<QMainWindow> m_main;
    QPointer<QMainWindow> m_player;
    QPointer<QMainWindow> m_engineCheck;
};
