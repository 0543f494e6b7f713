/*
 * Tests WriteBesideCheck, which decides from its inputs (the write-beside switch and the rows)
 * whether the batch can be written in a folder beside its sources, and leaves a message in issue()
 * when it cannot. Each test builds a Rig, runs the check to its end with QCoro::waitFor and reads
 * issue(). The Rig counts the engine's estimates and records the paths asked for free space and
 * for writability, so a test can tell which decisions came before the engine was asked and which
 * came after. A later run supersedes an earlier one still waiting, and issueChanged fires only
 * when the message itself changes.
 */
#include "Orvane/batch/model/WriteBesideCheck.h"
#include "Orvane/engine/EngineError.h"

#include <QLocale>
#include <QSignalSpy>

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>

namespace {

// Builds a row of 25 frames at 25 fps; id and path are the whole path, name the part after the
// last slash, so "/tmp/M/A/a.mov" gives "a.mov".
Item row(const QString &path)
{
    Item item;
    item.id = path;
    item.name = path.section(QLatin1Char('/'), -1);
    item.path = path;
    item.frames = 25;
    item.fps = 25;
    return item;
}

// A check over made-up state, drives and engine: "/Volumes/<name>" are drives of their own, everything
// else one drive; the engine estimates `bytes` per row after `delay`, or fails.
struct Rig
{
    WriteBesideCheck::Inputs inputs;
    // Estimated size of each row; nullopt makes estimate() throw an EngineError instead.
    std::optional<qint64> bytes = 1'000'000;
    std::chrono::milliseconds delay {0};
    // Free bytes reported for any path; nullopt stands for free space that cannot be read.
    std::optional<qint64> free = 10'000'000;
    bool writable = true;
    // Counts every call to estimate(), including one whose run is then overtaken.
    int estimates = 0;
    QStringList freeAskedAt;
    QStringList writableAskedAt;

    // Declared after the fields it uses, so they are built before fileSystem() and the lambdas
    // capture this; inputs are read at each run, so tests may change them between runs.
    WriteBesideCheck check {[this] { return inputs; },
                            [this](QString, QString, qint64, double, bool) { return estimate(); },
                            fileSystem()};

    WriteBeside::FileSystem fileSystem()
    {
        WriteBeside::FileSystem fs;
        // Bit 31 is set on every "/Volumes/" id, so no such drive can share the id 1 given to all
        // other paths.
        fs.volumeId = [](const QString &folder) -> std::optional<quint64> {
            if (folder.startsWith(QStringLiteral("/Volumes/")))
                return qHash(folder.section(QLatin1Char('/'), 2, 2)) | 1u << 31;
            return 1;
        };
        fs.freeBytes = [this](const QString &path) {
            freeAskedAt.append(path);
            return free;
        };
        fs.canWrite = [this](const QString &path) {
            writableAskedAt.append(path);
            return writable;
        };
        return fs;
    }

    QCoro::Task<SizeEstimate> estimate()
    {
        ++estimates;
        if (delay.count() > 0)
            co_await QCoro::sleepFor(delay);
        if (!bytes)
            throw EngineError::failed(QStringLiteral("cannot estimate"));
        SizeEstimate result;
        result.bytes = *bytes;
        co_return result;
    }

    // Waits until the check has finished and returns the message it left, if any.
    std::optional<QString> run()
    {
        QCoro::waitFor(check.run());
        return check.issue();
    }
};

} // namespace

TEST(WriteBesideCheck, Messages)
{
    // The C locale fixes the decimal point in sizes such as "1.5 MB"; the system locale is
    // restored at the end.
    QLocale::setDefault(QLocale::c());
    // Sources in two sibling folders of /tmp/M: the folder beside them is /tmp/M/Orvane.
    const QList<Item> rows {row(QStringLiteral("/tmp/M/A/a.mov")), row(QStringLiteral("/tmp/M/B/b.mov"))};
    {
        Rig rig;
        rig.inputs.items = rows;
        EXPECT_EQ(rig.run(), std::nullopt) << "switched off";
        rig.inputs.writeBeside = true;
        rig.inputs.items.clear();
        EXPECT_EQ(rig.run(), std::nullopt) << "no rows";
        // Neither the switched-off nor the empty case reaches the engine.
        EXPECT_EQ(rig.estimates, 0);
    }
    {
        Rig rig;
        rig.inputs
            = {true, {row(QStringLiteral("/Volumes/A/a.mov")), row(QStringLiteral("/Volumes/B/b.mov"))}};
        EXPECT_EQ(
            rig.run(),
            QStringLiteral("Those files are on different drives, so there is no single folder beside them. "
                           "Turn this off and choose a destination."));
        EXPECT_EQ(rig.estimates, 0) << "decided without asking the engine";
    }
    {
        Rig rig;
        rig.inputs = {true, rows};
        rig.writable = false;
        EXPECT_EQ(
            rig.run(),
            QStringLiteral("Orvane cannot write to /tmp/M. The drive may be locked or read-only. Turn this "
                           "off and choose a destination."))
            << "names the common folder, not the folder beside the sources";
        EXPECT_EQ(rig.estimates, 0);
    }
    {
        Rig rig;
        rig.inputs = {true, rows};
        // Two rows of 1,000,000 bytes need 2,000,000, more than the 1,500,000 free, so the message
        // shows "about 2 MB".
        rig.free = 1'500'000;
        EXPECT_EQ(
            rig.run(),
            QStringLiteral("Not enough room: M has 1.5 MB free and this batch needs about 2 MB. Remove some "
                           "rows, or turn this off and choose a destination."));
        // One estimate per row; free space is asked at the common folder /tmp/M, not at the folder
        // beside it.
        EXPECT_EQ(rig.estimates, 2);
        EXPECT_EQ(rig.freeAskedAt.value(0), QStringLiteral("/tmp/M"));
    }
    QLocale::setDefault(QLocale::system());
}

TEST(WriteBesideCheck, RoomTest)
{
    const QList<Item> rows {row(QStringLiteral("/tmp/M/A/a.mov")), row(QStringLiteral("/tmp/M/B/b.mov"))};
    struct Case
    {
        const char *what;
        std::optional<qint64> bytes;
        std::optional<qint64> free;
        bool issue;
    };
    // Each case totals two rows: 1000 bytes each needs 2000, so 2000 free is enough and 1999 is
    // not. An unknown free space or a failed estimate brings no message. Two rows of the largest
    // qint64 are capped at that maximum instead of overflowing, which still exceeds a free space
    // one byte smaller.
    const std::vector<Case> cases {
        {"exactly enough", 1000, 2000, false},
        {"one byte short", 1000, 1999, true},
        {"a full drive", 1000, 0, true},
        {"free space unknown", 1000, std::nullopt, false},
        {"nothing estimated", std::nullopt, 0, false},
        {"nothing needed", 0, 0, false},
        {"a total beyond 64 bits is capped",
         std::numeric_limits<qint64>::max(),
         std::numeric_limits<qint64>::max() - 1,
         true},
    };
    for (const Case &c : cases) {
        Rig rig;
        rig.inputs = {true, rows};
        rig.bytes = c.bytes;
        rig.free = c.free;
        const auto issue = rig.run();
        EXPECT_EQ(issue.has_value(), c.issue) << c.what;
        if (issue)
            EXPECT_TRUE(issue->startsWith(QStringLiteral("Not enough room: M has "))) << c.what;
    }
}

TEST(WriteBesideCheck, OnlyTheNewestCheckDecides)
{
    Rig rig;
    rig.inputs = {true, {row(QStringLiteral("/tmp/M/A/a.mov")), row(QStringLiteral("/tmp/M/B/b.mov"))}};
    rig.free = 0;
    rig.delay = std::chrono::milliseconds(50);
    QSignalSpy changes(&rig.check, &WriteBesideCheck::issueChanged);

    // Left suspended in its 50 ms estimate while the newer run below decides.
    auto stale = rig.check.run(); // waits for its estimates
    rig.inputs.writeBeside = false;
    QCoro::waitFor(rig.check.run());
    EXPECT_EQ(rig.check.issue(), std::nullopt);
    QCoro::waitFor(std::move(stale));
    EXPECT_EQ(rig.check.issue(), std::nullopt) << "a check overtaken by the switch brings no message back";
    EXPECT_EQ(changes.count(), 0);

    // Two checks with the switch on: the older stops at its first estimate, the newer decides.
    rig.inputs.writeBeside = true;
    rig.estimates = 0;
    auto older = rig.check.run();
    QCoro::waitFor(rig.check.run());
    QCoro::waitFor(std::move(older));
    // One estimate from the older run before it stops, and two from the newer run that goes on to
    // decide.
    EXPECT_EQ(rig.estimates, 3);
    EXPECT_TRUE(rig.check.issue().has_value());
    // The single change is from no message to the room message; the stale runs above added none.
    EXPECT_EQ(changes.count(), 1);
}
