/*
 * Passes a row's written output URL to the player through the shared inbox, then asks for the
 * player window.
 */
#include "PlayerHandOff.h"
#include "Orvane/app/PlayerInbox.h"
#include "Orvane/engine/Trace.h"

PlayerHandOff::PlayerHandOff(PlayerInbox &inbox, std::function<void(const QString &)> openWindow)
    : m_inbox(inbox)
    , m_openWindow(std::move(openWindow))
{ }

void PlayerHandOff::openInPlayer(const Item &row, const QHash<QString, WrittenOutput> &written) const
{
    const auto output = written.constFind(row.id);
    if (output == written.constEnd()) {
        Trace::log(QStringLiteral("openInPlayer(%1): NO written url").arg(row.name));
        return;
    }
    Trace::log(QStringLiteral("openInPlayer -> %1").arg(output->path));
    // The request goes in before the window is opened, so the opened window finds it waiting.
    m_inbox.setRequest(output->url());
    if (m_openWindow)
        m_openWindow(QStringLiteral("player"));
}
