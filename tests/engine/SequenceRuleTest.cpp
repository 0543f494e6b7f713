// The one sequence rule: grouping, naming and natural order.
#include "Orvane/engine/SequenceRule.h"

#include <gtest/gtest.h>

namespace {
// Names shared by the first two tests; the dotted names, the .mov pair and the mixed digit counts
// are there to be left out of any run.
const QStringList folder {
    "WIPE_A0010.tga",
    "WIPE_A0002.tga",
    "._WIPE_A0001.tga",
    "WIPE_A0001.TGA", // one run: gaps and case allowed
    "WIPE_A02.tga", // another digit count: alone
    "STING0001.tga", // a run of one is a still
    "logo.tga",
    "clip0001.mov",
    "clip0002.mov",
    ".hidden0001.tga",
    ".hidden0002.tga",
    "f9.tga",
    "f10.tga", // digit counts differ
    "0001.tga",
    "0002.tga", // no prefix
};
}

TEST(SequenceRule, GroupsNumberedTgaFilesAndLeavesTheRest)
{
    const SequenceRule::Grouping grouping = SequenceRule::group(folder);
    // Only two runs: the dotted .hidden pair is numbered yet forms none.
    ASSERT_EQ(grouping.sequences.size(), 2);
    EXPECT_EQ(grouping.sequences[0].frames, QStringList({"0001.tga", "0002.tga"}));
    EXPECT_EQ(grouping.sequences[1].frames,
              QStringList({"WIPE_A0001.TGA", "WIPE_A0002.tga", "WIPE_A0010.tga"}));
    // Lone stills come in natural order ignoring case, so f9 precedes f10 and logo precedes STING;
    // names starting with a dot and non-tga files appear nowhere.
    EXPECT_EQ(grouping.loneTgas,
              QStringList({"f9.tga", "f10.tga", "logo.tga", "STING0001.tga", "WIPE_A02.tga"}));
}

TEST(SequenceRule, AnyMemberFindsItsWholeSequence)
{
    EXPECT_EQ(SequenceRule::sequenceOf("WIPE_A0002.tga", folder)->first(), "WIPE_A0001.TGA");
    EXPECT_EQ(SequenceRule::sequenceOf("WIPE_A0010.tga", folder)->frames.size(), 3);
    // A run of one, a dotted name and a clip all give an empty result.
    EXPECT_FALSE(SequenceRule::sequenceOf("STING0001.tga", folder));
    EXPECT_FALSE(SequenceRule::sequenceOf("._WIPE_A0001.tga", folder));
    EXPECT_FALSE(SequenceRule::sequenceOf("clip0001.mov", folder));
}

TEST(SequenceRule, DisplayNamesKeepNoDot)
{
    struct Case
    {
        QString prefix;
        QString folder;
        QString name;
    };
    // Trailing spaces, dashes and underscores go, dots become underscores, and a prefix left empty
    // falls back to the folder name, then to sequence.
    const QList<Case> cases {
        {"WIPE_A", "x", "WIPE_A"},
        {"take - ", "x", "take"},
        {"shot.v2_", "x", "shot_v2"},
        {"", "my.shots", "my_shots"},
        {"__", "renders", "renders"},
        {"", "", "sequence"},
    };
    for (const Case &c : cases) {
        SequenceRule::Sequence sequence;
        sequence.prefix = c.prefix;
        EXPECT_EQ(SequenceRule::displayName(sequence, c.folder), c.name) << c.prefix.toStdString();
    }
}

TEST(SequenceRule, NaturalOrder)
{
    // The last name carries a digit run larger than any 64-bit integer.
    QStringList names {"b10", "B2", "a", "b2x", "b02", "a1000000000000000000000000"};
    std::sort(names.begin(), names.end(), SequenceRule::naturalLess);
    EXPECT_EQ(names, QStringList({"a", "a1000000000000000000000000", "B2", "b02", "b2x", "b10"}));
}
