/*
 * Drives the sequence gate directly, with replies built by hand over real temporary folders. The
 * gate works in three steps: show names the folder on display; apply or fail then hands over the
 * engine's reply or failure for a folder, returning whether the gate took it; enabled and note
 * read the result. The tests cover a contradictory reply, a stale reply, folders reached through a
 * link, and the note's wording by count.
 */
#include "Orvane/batch/model/SequenceGate.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Makes an empty file; a fatal assertion here only returns from this helper, so the calling test
// goes on.
void touch(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

} // namespace

// The later frames are held back; the first frame, other files and folders never are, whatever the reply.
TEST(SequenceGate, HoldsBackOnlyLaterTgaFrames)
{
    QTemporaryDir dir;
    const QString f = dir.path();
    for (const char *name : {"A0001.tga", "A0002.TGA", "A0003.tga", "notes.txt"})
        touch(f + u'/' + QLatin1String(name));
    QDir(f).mkdir(QStringLiteral("sub"));

    SequenceGate gate;
    // Apply is taken only for the folder shown, so the folder must be shown first.
    gate.show(f);
    SequenceInfo info;
    info.firsts = {f + QStringLiteral("/A0001.tga")};
    // A reply that wrongly lists the first frame and a file without the extension among the members.
    info.members = {f + QStringLiteral("/A0001.tga"),
                    f + QStringLiteral("/A0002.TGA"),
                    f + QStringLiteral("/A0003.tga"),
                    f + QStringLiteral("/notes.txt")};
    // One sequence, which picks the singular wording of the note below.
    info.count = 1;
    ASSERT_TRUE(gate.apply(f, info));

    // Listed among the members as well as the firsts, the first frame still stays pickable.
    EXPECT_TRUE(gate.enabled(f + QStringLiteral("/A0001.tga")));
    // An upper-case extension is held back like a lower-case one.
    EXPECT_FALSE(gate.enabled(f + QStringLiteral("/A0002.TGA")));
    EXPECT_FALSE(gate.enabled(f + QStringLiteral("/A0003.tga")));
    // Listed as a member, but not a TGA file, so it stays pickable.
    EXPECT_TRUE(gate.enabled(f + QStringLiteral("/notes.txt")));
    // A folder the reply never names is never held back.
    EXPECT_TRUE(gate.enabled(f + QStringLiteral("/sub")));
    EXPECT_EQ(
        gate.note().toStdString(),
        "One TGA sequence here. Only its first frame is selectable; picking it takes the whole sequence.");

    // A failure for the folder shown takes the reply back: every frame is pickable again and the
    // note is empty.
    ASSERT_TRUE(gate.fail(f));
    EXPECT_TRUE(gate.enabled(f + QStringLiteral("/A0003.tga")));
    EXPECT_TRUE(gate.note().isEmpty());
}

// A reply for a folder the panel has left changes nothing.
TEST(SequenceGate, DropsRepliesForFoldersNoLongerShown)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("one"));
    QDir(dir.path()).mkdir(QStringLiteral("two"));
    const QString one = dir.filePath(QStringLiteral("one"));
    const QString two = dir.filePath(QStringLiteral("two"));

    SequenceGate gate;
    gate.show(one);
    // Showing the second folder replaces the first, so replies for the first no longer match.
    gate.show(two);
    SequenceInfo stale;
    stale.members = {two + QStringLiteral("/B0002.tga")};
    stale.count = 3;
    EXPECT_FALSE(gate.apply(one, stale));
    EXPECT_FALSE(gate.fail(one));
    EXPECT_TRUE(gate.note().isEmpty());
    // The stale reply named this file in the folder now shown, yet it stays pickable because the
    // reply was dropped.
    EXPECT_TRUE(gate.enabled(two + QStringLiteral("/B0002.tga")));
}

// The engine answers with resolved paths; a folder reached through a link matches them all the same.
TEST(SequenceGate, ComparesPathsWithLinksResolved)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("real"));
    const QString real = dir.filePath(QStringLiteral("real"));
    touch(real + QStringLiteral("/C0001.tga"));
    touch(real + QStringLiteral("/C0002.tga"));
    const QString link = dir.filePath(QStringLiteral("link"));
    // Stops here where no symbolic link can be made.
    ASSERT_TRUE(QFile::link(real, link));

    SequenceGate gate;
    // The folder is shown through the link, while the reply below names the resolved paths.
    gate.show(link);
    SequenceInfo info;
    info.firsts = {real + QStringLiteral("/C0001.tga")};
    info.members = {real + QStringLiteral("/C0002.tga")};
    info.count = 1;
    ASSERT_TRUE(gate.apply(link, info));
    // Asked for by the link's path, the frame still matches the reply's resolved member.
    EXPECT_FALSE(gate.enabled(link + QStringLiteral("/C0002.tga")));
    EXPECT_TRUE(gate.enabled(link + QStringLiteral("/C0001.tga")));
}

TEST(SequenceGate, NoteByCount)
{
    // No sequence, no note.
    EXPECT_TRUE(SequenceGate::noteFor(0).isEmpty());
    // More than one sequence switches to the plural wording with the count.
    EXPECT_EQ(SequenceGate::noteFor(3).toStdString(),
              "3 TGA sequences here. Only each one's first frame is selectable; picking one takes the whole "
              "sequence.");
}
