/*
 * Tests the registry that keeps records published per widget and answers with those of the active
 * window. A record published for a child widget counts for the window it sits in, and other
 * windows' records stay hidden. changed fires on each publish for the active window and on a
 * switch of window, but not for a background window. Destroying the active window clears it, and
 * withdrawing a widget removes its records.
 */
#include "Orvane/app/CommandRegistry.h"

#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

TEST(CommandRegistry, FollowsTheActiveWindow)
{
    CommandRegistry registry;
    QWidget batchWindow;
    auto *batchContent = new QWidget(&batchWindow);
    QWidget playerWindow;
    QWidget engineCheckWindow;

    registry.publish(batchContent, BatchCommands {.hasItems = true});
    registry.publish(batchContent, RemoveAction {});
    registry.publish(batchContent, MoveAction {});
    registry.publish(batchContent, OpenAction {});
    registry.publish(&playerWindow, PlayerCommands {.hasClip = true});

    registry.setActiveWindow(&batchWindow);
    EXPECT_TRUE(registry.batch() && registry.removeItems() && registry.moveItems() && registry.openFiles());
    EXPECT_FALSE(registry.player());

    registry.setActiveWindow(&playerWindow);
    EXPECT_TRUE(registry.player());
    EXPECT_FALSE(registry.batch() || registry.removeItems() || registry.moveItems() || registry.openFiles());

    // A window that published nothing yields no records, just as no active window at all does.
    registry.setActiveWindow(&engineCheckWindow);
    EXPECT_FALSE(registry.batch() || registry.player());

    registry.setActiveWindow(nullptr);
    EXPECT_FALSE(registry.batch() || registry.player());
}

TEST(CommandRegistry, ReportsChangesOfTheActiveWindowOnly)
{
    CommandRegistry registry;
    QWidget batchWindow;
    auto playerWindow = std::make_unique<QWidget>();
    registry.setActiveWindow(&batchWindow);
    QSignalSpy changes(&registry, &CommandRegistry::changed);

    const BatchCommands record {.converting = true};
    registry.publish(&batchWindow, record);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(registry.batch() == record);

    // rebuilt has the same fields as record but a new identifier, and publishing it still emits
    // changed.
    const BatchCommands rebuilt {.converting = true};
    registry.publish(&batchWindow, rebuilt);
    EXPECT_EQ(changes.count(), 2) << "every rebuild counts as a change";
    EXPECT_TRUE(registry.batch() == rebuilt);

    // The player window is not active, so its record is stored without a signal and shows only
    // once the player window becomes active.
    registry.publish(playerWindow.get(), PlayerCommands {});
    EXPECT_EQ(changes.count(), 2) << "a window in the background does not disturb the menus";

    registry.setActiveWindow(playerWindow.get());
    EXPECT_EQ(changes.count(), 3);
    EXPECT_TRUE(registry.player());

    playerWindow.reset();
    EXPECT_FALSE(registry.player());
    EXPECT_EQ(registry.activeWindow(), nullptr);
}

TEST(CommandRegistry, WithdrawnRecordsAreGone)
{
    CommandRegistry registry;
    QWidget window;
    registry.setActiveWindow(&window);
    registry.publish(&window, RemoveAction {});
    registry.withdraw(&window);
    EXPECT_FALSE(registry.removeItems());
}
