/*
 * Creates the app-wide objects, runs the one-time settings import and points the ShellActions
 * hooks at window opening, the manual, the support sheet and the updater. makeWindow gives every
 * window the shared menu bar. openWindow finds a window by id through QPointer fields, builds it
 * when it is missing and brings it to the front. Desktop failures from the manual and from
 * FileManager reach the user through tell, as a warning box that does not block.
 */
#include "OrvaneApp.h"
#include "CommandRegistry.h"
#include "ContentView.h"
#include "InheritedSettings.h"
#include "MenuBarBuilder.h"
#include "Orvane/player/view/PlayerView.h"
#include "PlayerInbox.h"
#include "RootView.h"
#include "ShellActions.h"
#include "Support.h"
#include "Updater.h"
#include "UserManual.h"

#include "Orvane/platform/FileManager.h"
#include "Orvane/platform/WindowPlacement.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

namespace {

// A desktop hand-off that failed is said in a message over the active window, never only on
// standard error.
void tell(const QString &message)
{
    // Parented to the active window, which may be null. The box deletes itself on close, and
    // open() shows it without blocking, so tell returns at once.
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Orvane"), message, QMessageBox::Ok,
                                QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("desktopFailure"));
    box->open();
}

// The hook at openManual discards the returned task, so the coroutine runs detached. A non-empty
// result from UserManual::open is the failure message.
QCoro::Task<> openManual()
{
    if (const auto failure = co_await UserManual::open())
        tell(*failure);
}

} // namespace

// m_commands points at the shared registry and is not owned; m_actions is a child of this object
// and is destroyed with it.
OrvaneApp::OrvaneApp(QObject *parent)
    : QObject(parent)
    , m_inbox(std::make_unique<PlayerInbox>())
    , m_updater(std::make_unique<Updater>())
    , m_support(std::make_unique<Support>())
    , m_commands(&CommandRegistry::shared())
    , m_actions(new ShellActions(this))
{
    // Before any window exists, so every window reads the settings after the one-time import.
    InheritedSettings::applyIfNeeded();

    // Capturing this is sound only while the app object lives, and the hooks live in m_actions,
    // which is this object's child.
    m_actions->openWindow = [this](const QString &id) { openWindow(id); };
    m_actions->openManual = [] { openManual(); };
    // From here on, every FileManager failure in the process is shown with tell.
    FileManager::setFailureHandler([](const QString &message) { tell(message); });
    m_actions->reportProblem = [this] { m_support->setSheet(SupportKind::problem); };
    m_actions->suggestFeature = [this] { m_support->setSheet(SupportKind::feature); };
    // The menu neither waits for the check nor keeps it; the batch window shows its report.
    m_actions->checkForUpdates = [this] { m_updater->check(true); };
    // Mirrors the updater's flag into ShellActions, so every HelpMenu refreshes through
    // checkingChanged.
    connect(m_updater.get(), &Updater::checkingChanged, m_actions, [this] {
        m_actions->setChecking(m_updater->checking());
    });
}

OrvaneApp::~OrvaneApp()
{
    // The player and engine-check windows have no parent. When a window closes, WA_DeleteOnClose
    // deletes it and its QPointer reads null, so delete does nothing then.
    delete m_player;
    delete m_engineCheck;
}

QMainWindow *OrvaneApp::makeWindow(const QString &title, QWidget *content)
{
    // No parent. Deleting the window on close nulls whichever QPointer field holds it, which is
    // how window() learns it is gone.
    auto *window = new QMainWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(title);
    window->setCentralWidget(content);
    // Each window gets its own menu objects, all reading the same registry and actions.
    MenuBarBuilder::install(window, *m_commands, *m_actions);
    return window;
}

QMainWindow *OrvaneApp::makeMainWindow()
{
    QMainWindow *window
        = makeWindow(QStringLiteral("Orvane"), new RootView(*m_inbox, *m_updater, *m_support, *m_actions));
    WindowPlacement::place(window, QSize(1120, 780));
    // Holds only the newest main window, so window("main") no longer finds an earlier one, even if
    // it is still open.
    m_main = window;
    return window;
}

QMainWindow *OrvaneApp::window(const QString &id) const
{
    if (id == QLatin1String("main"))
        return m_main;
    if (id == QLatin1String("player"))
        return m_player;
    if (id == QLatin1String("engine-check"))
        return m_engineCheck;
    return nullptr;
}

QMainWindow *OrvaneApp::openWindow(const QString &id)
{
    QMainWindow *window = this->window(id);
    // Reached when the id's window was never built or has been closed and deleted.
    if (!window) {
        if (id == QLatin1String("main")) {
            window = makeMainWindow();
        } else if (id == QLatin1String("player")) {
            window = m_player = makeWindow(QStringLiteral("Player"), new PlayerView(*m_inbox));
            WindowPlacement::place(window, QSize(1000, 700));
        } else if (id == QLatin1String("engine-check")) {
            window = m_engineCheck = makeWindow(QStringLiteral("Engine check"), new ContentView);
            // The engine-check window is placed at its own size hint; the other two get fixed
            // sizes.
            WindowPlacement::place(window, window->sizeHint());
        } else {
            return nullptr;
        }
        // The id becomes the object name, so a built window can be found by id.
        window->setObjectName(id);
    }
    // show() leaves a minimised window minimised; asking for it must bring it back to the front.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    // Raise and activate follow show, so a window already open comes to the front and takes focus.
    window->activateWindow();
    return window;
}

void OrvaneApp::run()
{
    // The first main window is shown before exec, which blocks until the event loop quits.
    makeMainWindow()->show();
    QApplication::exec();
}
