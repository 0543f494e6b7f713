/*
 * Tests PlayerInbox, which holds at most one clip request until a player object is handed to
 * deliverTo with a callback. Requests made while no player exists wait, and a later one replaces
 * an earlier one. A live player gets each request passed straight to its callback, and nothing
 * stays held. Once that player is destroyed, requests wait again.
 */
#include "Orvane/app/PlayerInbox.h"

#include <QObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QUrl first = QUrl::fromLocalFile(QStringLiteral("/clips/first.mov"));
const QUrl second = QUrl::fromLocalFile(QStringLiteral("/clips/second.mov"));

} // namespace

TEST(PlayerInbox, RequestsWaitingForAClosedPlayerOnlyTheLatestOpens)
{
    PlayerInbox inbox;
    inbox.setRequest(first);
    // The second request replaces the first, so delivery opens only second and leaves the inbox
    // empty.
    inbox.setRequest(second);

    QObject player;
    QList<QUrl> opened;
    inbox.deliverTo(&player, [&](const QUrl &clip) { opened.append(clip); });

    EXPECT_EQ(opened, QList<QUrl> {second});
    EXPECT_FALSE(inbox.request().has_value());
}

TEST(PlayerInbox, OpenPlayerTakesEachRequestAtOnceAndOnce)
{
    PlayerInbox inbox;
    QList<QUrl> opened;
    {
        QObject player;
        inbox.deliverTo(&player, [&](const QUrl &clip) { opened.append(clip); });
        EXPECT_TRUE(opened.isEmpty());

        inbox.setRequest(first);
        // Delivered at once, so request() is already empty straight after setRequest.
        EXPECT_FALSE(inbox.request().has_value());
        inbox.setRequest(first);
        EXPECT_EQ(opened, (QList<QUrl> {first, first})) << "the same file asked again is opened again";
    }
    // With the player gone the next request waits.
    inbox.setRequest(second);
    EXPECT_EQ(inbox.request(), second);
    EXPECT_EQ(opened.size(), 2);
}

TEST(PlayerInbox, SettingTheHeldValueNotifiesNobody)
{
    PlayerInbox inbox;
    QSignalSpy changes(&inbox, &PlayerInbox::requestChanged);
    // Clearing an empty inbox is no change, and neither is the repeated clip, so only the first
    // clip emits.
    inbox.setRequest(std::nullopt);
    inbox.setRequest(first);
    inbox.setRequest(first);
    EXPECT_EQ(changes.count(), 1);
}
