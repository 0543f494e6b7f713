/*
 * Checks that each of the five command record types compares by its identifier alone: two records
 * built from the same arguments differ, while a record equals itself and any copy of it, and the
 * first build's identifier is not null.
 */
#include "Orvane/app/BatchCommands.h"
#include "Orvane/app/MoveAction.h"
#include "Orvane/app/OpenAction.h"
#include "Orvane/app/PlayerCommands.h"
#include "Orvane/app/RemoveAction.h"

#include <gtest/gtest.h>

namespace {

template<typename Record>
void expectIdentity(const Record &first, const Record &second)
{
    EXPECT_FALSE(first == second) << "two builds from the same arguments must differ";
    EXPECT_TRUE(first == first);
    const Record copy = first;
    EXPECT_TRUE(copy == first) << "a copy is the same record";
    EXPECT_FALSE(first.id.isNull());
}

} // namespace

TEST(CommandRecords, EqualOnlyByIdentifier)
{
    // Both builds get the same run function, so only the identifier can tell them apart.
    const auto run = [] {};
    expectIdentity(RemoveAction {.run = run}, RemoveAction {.run = run});
    expectIdentity(OpenAction {.run = run}, OpenAction {.run = run});
    expectIdentity(MoveAction {.canRun = [](int) { return true; }},
                   MoveAction {.canRun = [](int) { return true; }});
    expectIdentity(BatchCommands {.hasItems = true}, BatchCommands {.hasItems = true});
    expectIdentity(PlayerCommands {.hasClip = true}, PlayerCommands {.hasClip = true});
}
