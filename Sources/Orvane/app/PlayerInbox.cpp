/*
 * A one-slot hand-over queue. setRequest notifies only on change, and take empties the slot and
 * returns what it held. deliverTo first drains a waiting request, then reacts to every later
 * change.
 */
#include "PlayerInbox.h"

PlayerInbox::PlayerInbox(QObject *parent)
    : QObject(parent)
{ }

void PlayerInbox::setRequest(const std::optional<QUrl> &request)
{
    if (m_request == request)
        return;
    m_request = request;
    emit requestChanged();
}

std::optional<QUrl> PlayerInbox::take()
{
    std::optional<QUrl> taken = m_request;
    setRequest(std::nullopt);
    return taken;
}

void PlayerInbox::deliverTo(QObject *context, std::function<void(const QUrl &)> open)
{
    if (const auto waiting = take())
        open(*waiting);
    connect(this, &PlayerInbox::requestChanged, context, [this, open] {
        // take itself emits requestChanged again when it empties the slot. That nested call finds
        // no request and returns, so each URL is opened once.
        if (!m_request)
            return;
        if (const auto taken = take())
            open(*taken);
    });
}
