/*
 * Checks the two rules for moving rows in a list of row IDs. reorderedIDs drops a set of moving
 * rows as one block at a gap position, and stepTarget gives the gap that a one-step move up or
 * down should use. The walk helper feeds each stepTarget answer back into reorderedIDs, which
 * shows that the two rules together move rows one place at a time.
 */
#include "Orvane/engine/RowReordering.h"
#include "JsonText.h"

#include <gtest/gtest.h>

namespace {

const QStringList abcd {"a", "b", "c", "d"};

QStringList ids(const char *letters)
{
    QStringList result;
    for (const char *c = letters; *c; ++c)
        result.append(QString(QLatin1Char(*c)));
    return result;
}

TEST(RowReordering, DropsMovingRowsAtAnOffset)
{
    // An offset names a gap in the original order: {a} to 2 lands just before c and gives bacd,
    // while 0 and 1 leave a where it is. Moving rows keep their order in the list, not their order
    // in the set. Offsets clamp to 0..4, so 99 acts as 4 and -1 as 0, and unknown IDs are ignored.
    const QList<std::tuple<QSet<QString>, qint64, QStringList>> table {
        {{"a"}, 4, ids("bcda")},
        {{"d"}, 0, ids("dabc")},
        {{"a"}, 2, ids("bacd")},
        {{"a"}, 0, abcd},
        {{"a"}, 1, abcd},
        {{"a", "c"}, 4, ids("bdac")},
        {{"c", "a"}, 4, ids("bdac")},
        {{"b", "d"}, 0, ids("bdac")},
        {{"b", "c"}, 3, abcd},
        {{"a"}, 99, ids("bcda")},
        {{"d"}, -1, ids("dabc")},
        {{"b"}, -99, ids("bacd")},
        {{}, 2, abcd},
        {{"x"}, 0, abcd},
        {{"x", "c"}, 0, ids("cabd")},
    };
    for (const auto &[moving, to, expected] : table)
        EXPECT_EQ(reorderedIDs(abcd, moving, to), expected)
            << QStringList(moving.values()).join(',').toStdString() << " to " << to;
    EXPECT_TRUE(reorderedIDs({}, {"a"}, 0).isEmpty());
}

TEST(RowReordering, StepTargets)
{
    // Only the sign of by counts: -5 steps up like -1, and 0 steps down like 1. The block a, c
    // steps down past d to gap 4, and a step that would leave the list gives nothing.
    const QList<std::tuple<QSet<QString>, qint64, std::optional<qint64>>> table {
        {{"a"}, 1, 2},
        {{"a"}, 0, 2},
        {{"a"}, -1, std::nullopt},
        {{"d"}, 1, std::nullopt},
        {{"d"}, -5, 2},
        {{"a", "c"}, 1, 4},
        {{"b", "d"}, -1, 0},
        {{}, 1, std::nullopt},
        {{"x"}, -1, std::nullopt},
    };
    for (const auto &[moving, by, expected] : table)
        EXPECT_EQ(stepTarget(abcd, moving, by), expected)
            << QStringList(moving.values()).join(',').toStdString() << " by " << by;
}

// Applies step moves until stepTarget gives none; returns every order on the way.
QList<QStringList> walk(QStringList order, const QSet<QString> &moving, qint64 by)
{
    QList<QStringList> orders;
    while (const auto target = stepTarget(order, moving, by)) {
        order = reorderedIDs(order, moving, *target);
        orders.append(order);
    }
    return orders;
}

TEST(RowReordering, StepWalksMoveOneRowAtATime)
{
    EXPECT_EQ(walk(abcd, {"a"}, 1), (QList<QStringList> {ids("bacd"), ids("bcad"), ids("bcda")}));
    EXPECT_EQ(walk(abcd, {"a", "b"}, 1), (QList<QStringList> {ids("cabd"), ids("cdab")}));
    EXPECT_EQ(walk(abcd, {"d"}, -1), (QList<QStringList> {ids("abdc"), ids("adbc"), ids("dabc")}));
    // A selection with a gap closes up as one block on its first step.
    EXPECT_EQ(walk(abcd, {"a", "c"}, 1).value(0), ids("bdac"));
    EXPECT_EQ(walk(abcd, {"b", "d"}, -1).value(0), ids("bdac"));
}

} // namespace
