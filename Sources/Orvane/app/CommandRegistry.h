#pragma once

#include "BatchCommands.h"
#include "MoveAction.h"
#include "OpenAction.h"
#include "PlayerCommands.h"
#include "RemoveAction.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

// Carries the command records that windows publish to the menus. A publisher is any widget; its records
// belong to the top-level window that holds it at the moment the menus read them. The menus see only the
// records of the active window and are told through changed() whenever the active window changes or it
// republishes a record, so enabled states (and with them shortcuts) are current before a key is pressed.
// A publisher's records go when it is destroyed. Windows publish to shared() every time they rebuild a
// record (a fresh record each time, so the menus re-read it). Main thread only.
class CommandRegistry : public QObject
{
    Q_OBJECT

public:
    explicit CommandRegistry(QObject *parent = nullptr);

    // The application's registry, made on first use.
    static CommandRegistry &shared();

    void publish(QWidget *publisher, const RemoveAction &record);
    void publish(QWidget *publisher, const MoveAction &record);
    void publish(QWidget *publisher, const OpenAction &record);
    void publish(QWidget *publisher, const BatchCommands &record);
    void publish(QWidget *publisher, const PlayerCommands &record);
    // Drops every record of the publisher.
    void withdraw(QWidget *publisher);

    // The active window's records, or none when it publishes none (or no window is active).
    std::optional<RemoveAction> removeItems() const;
    std::optional<MoveAction> moveItems() const;
    std::optional<OpenAction> openFiles() const;
    std::optional<BatchCommands> batch() const;
    std::optional<PlayerCommands> player() const;

    QWidget *activeWindow() const { return m_active; }
    // Normally follows the application's active window by itself.
    void setActiveWindow(QWidget *window);

signals:
    void changed();

private:
    struct Entry
    {
        QPointer<QWidget> publisher;
        std::optional<RemoveAction> remove;
        std::optional<MoveAction> move;
        std::optional<OpenAction> open;
        std::optional<BatchCommands> batch;
        std::optional<PlayerCommands> player;
    };

    Entry &entryFor(QWidget *publisher);
    void published(QWidget *publisher);
    void followApplication();
    template<typename T>
    std::optional<T> activeRecord(std::optional<T> Entry::*member) const;

    std::vector<Entry> m_entries;
    QPointer<QWidget> m_active;
};
