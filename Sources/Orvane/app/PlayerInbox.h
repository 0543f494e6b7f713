#pragma once

#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

// The app-wide hand-over slot from the batch window to the player window. The batch window sets a file
// URL and then opens the player window; the player window takes it (setting the slot back to none) and
// opens that clip. A request set while no player window exists waits; a newer request replaces an
// untaken one, so only the latest is opened, and each is opened once. Lives on the main thread for the
// whole run.
class PlayerInbox : public QObject
{
    Q_OBJECT

public:
    explicit PlayerInbox(QObject *parent = nullptr);

    std::optional<QUrl> request() const { return m_request; }
    // Setting the value already held notifies nobody.
    void setRequest(const std::optional<QUrl> &request);

    // The player side of the hand-over: takes a waiting request at once and every later one as it
    // arrives, for as long as `context` lives, handing each to `open` after the slot is emptied.
    void deliverTo(QObject *context, std::function<void(const QUrl &)> open);

signals:
    void requestChanged();

private:
    std::optional<QUrl> take();

    std::optional<QUrl> m_request;
};
