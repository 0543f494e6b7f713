/*
 * Keeps one entry per publishing widget, holding that widget's latest record of each kind, and
 * gives the menus the records of whichever entry sits in the active top-level window. Publishing
 * stores into the publisher's entry, which is made on first publish along with a destroyed hook
 * that removes it. It then emits changed() only when the publisher is in the active window.
 * Following the application's focus emits changed() whenever the active top-level window differs.
 * Readers go through activeRecord(), which scans entries in the order they were first made and
 * returns the first match in the active window holding the asked kind.
 */
#include "CommandRegistry.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWindow>

CommandRegistry::CommandRegistry(QObject *parent)
    : QObject(parent)
{
    // Only a GUI application has focus windows; otherwise the active window stays unset until
    // setActiveWindow() is called, and every lookup returns none.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::focusWindowChanged, this, &CommandRegistry::followApplication);
        // Picks up a window already active when the registry is made, since the signal reports
        // only later changes.
        followApplication();
    }
}

CommandRegistry &CommandRegistry::shared()
{
    // A QPointer, so once the parent application object deletes the registry, a later call builds
    // a new one rather than returning the deleted one.
    static QPointer<CommandRegistry> registry;
    if (!registry)
        registry = new CommandRegistry(QCoreApplication::instance());
    return *registry;
}

void CommandRegistry::followApplication()
{
    setActiveWindow(QApplication::activeWindow());
}

void CommandRegistry::setActiveWindow(QWidget *window)
{
    // Reduced to its top-level window so it compares with publishers' window() in lookups; a null
    // window stays null and clears the active window.
    if (window)
        window = window->window();
    // No signal when the top-level window is the same, so the menus do not refresh needlessly.
    if (m_active == window)
        return;
    m_active = window;
    emit changed();
}

CommandRegistry::Entry &CommandRegistry::entryFor(QWidget *publisher)
{
    for (Entry &entry : m_entries) {
        if (entry.publisher == publisher)
            return entry;
    }
    // Entries whose publisher is already gone are swept before a new one is added, keeping the
    // list to live widgets.
    std::erase_if(m_entries, [](const Entry &entry) { return entry.publisher.isNull(); });
    // A widget announces its destruction while guards on it still hold it, so its entry is matched by
    // address: the menus must drop its records (and the actions over its state) before it is gone.
    connect(publisher, &QObject::destroyed, this, [this, publisher] {
        std::erase_if(m_entries, [publisher](const Entry &entry) {
            return entry.publisher.isNull() || entry.publisher.data() == publisher;
        });
        emit changed();
    });
    // Records start empty and the caller fills the one kind it publishes; push_back may move other
    // entries, so references handed out earlier are invalid from here.
    m_entries.push_back(Entry {publisher, {}, {}, {}, {}, {}});
    return m_entries.back();
}

void CommandRegistry::published(QWidget *publisher)
{
    // A window in the background republishing (the player during playback) does not disturb the menus.
    if (m_active && publisher->window() == m_active)
        emit changed();
}

// Replaces any earlier record of this kind from the same publisher; the other kinds it published
// are kept.
void CommandRegistry::publish(QWidget *publisher, const RemoveAction &record)
{
    entryFor(publisher).remove = record;
    published(publisher);
}

void CommandRegistry::publish(QWidget *publisher, const MoveAction &record)
{
    entryFor(publisher).move = record;
    published(publisher);
}

void CommandRegistry::publish(QWidget *publisher, const OpenAction &record)
{
    entryFor(publisher).open = record;
    published(publisher);
}

void CommandRegistry::publish(QWidget *publisher, const BatchCommands &record)
{
    entryFor(publisher).batch = record;
    published(publisher);
}

void CommandRegistry::publish(QWidget *publisher, const PlayerCommands &record)
{
    entryFor(publisher).player = record;
    published(publisher);
}

void CommandRegistry::withdraw(QWidget *publisher)
{
    const auto before = m_entries.size();
    std::erase_if(m_entries, [publisher](const Entry &entry) { return entry.publisher == publisher; });
    // changed() only when an entry was actually removed, and then only if the publisher is in the
    // active window; the publisher must still be alive for window() to be read.
    if (m_entries.size() != before)
        published(publisher);
}

template<typename T>
std::optional<T> CommandRegistry::activeRecord(std::optional<T> Entry::*member) const
{
    if (!m_active)
        return std::nullopt;
    for (const Entry &entry : m_entries) {
        // window() is read at lookup time, so a widget moved into another window publishes for
        // that window; when several publishers there hold the same kind, the earliest-made entry
        // wins.
        if (entry.publisher && entry.publisher->window() == m_active && (entry.*member))
            return entry.*member;
    }
    return std::nullopt;
}

std::optional<RemoveAction> CommandRegistry::removeItems() const
{
    return activeRecord(&Entry::remove);
}

std::optional<MoveAction> CommandRegistry::moveItems() const
{
    return activeRecord(&Entry::move);
}

std::optional<OpenAction> CommandRegistry::openFiles() const
{
    return activeRecord(&Entry::open);
}

std::optional<BatchCommands> CommandRegistry::batch() const
{
    return activeRecord(&Entry::batch);
}

std::optional<PlayerCommands> CommandRegistry::player() const
{
    return activeRecord(&Entry::player);
}
