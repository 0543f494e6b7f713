/*
 * Tests how FreeSpaceCheck picks volumes from the mount list and compares the application's own
 * free-space reading with a second reading. Sources carries replaceable callbacks for the mount
 * list and both readings, plus the folders where users see drives, so most tests run against a
 * temporary folder tree. The check helper runs the check and collects its Report lines and
 * failures. The last test mounts real tmpfs drives in a mount namespace of its own by running
 * itself again there.
 */
#include "Orvane/selftest/FreeSpaceCheck.h"
#include "ClientTestSupport.h"
#include "Orvane/selftest/Report.h"
#include "TestWait.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

struct Outcome
{
    QStringList lines;
    QStringList failures;
};

// Report calls the lambda once for each written line, so the lines are kept in order beside the
// returned failures.
Outcome check(const FreeSpaceCheck::Sources &sources)
{
    Outcome result;
    Report report([&](const QString &line) { result.lines << line; });
    result.failures = FreeSpaceCheck::run(report, sources);
    return result;
}

// A folder tree standing in for the places where drives are mounted.
struct Places
{
    QTemporaryDir dir;
    QString media() const { return dir.path() + QStringLiteral("/media"); }
    QString stick() const { return media() + QStringLiteral("/alice/USBSTICK"); }

    // Only the path down to USBSTICK is created; mnt and everything under it do not exist, which
    // the first test relies on.
    Places() { QDir().mkpath(stick()); }

    FreeSpaceCheck::Sources sources(QStringList mounts) const
    {
        FreeSpaceCheck::Sources sources;
        sources.mountPoints = [mounts] { return mounts; };
        // media is a folder where user drives appear, so only mounts below it count. mnt is also a
        // user mount point, so a drive mounted right on it counts too.
        sources.userFolders = {media(), dir.path() + QStringLiteral("/mnt")};
        sources.userMountPoints = {dir.path() + QStringLiteral("/mnt")};
        return sources;
    }
};

} // namespace

TEST(FreeSpaceCheck, ListsTheDrivesMountedWhereAUserSeesThem)
{
    Places places;
    const QString media = places.media();
    const FreeSpaceCheck::Sources sources = places.sources({
        QStringLiteral("/"),
        QStringLiteral("/proc"),
        media,
        places.stick(),
        media + QStringLiteral("/alice/.hidden"),
        media + QStringLiteral("/alice/.trash/DISK"),
        places.stick() + QStringLiteral("/"),
        places.dir.path() + QStringLiteral("/mnt/backup"),
        places.dir.path() + QStringLiteral("/mediaX/OTHER"),
        places.dir.path() + QStringLiteral("/mnt/"), // a drive mounted right at /mnt
        places.dir.path() + QStringLiteral("/mnt"),
    });
    // Kept are / and the mounts below a user folder or at a user mount point, in first-seen order
    // with trailing slashes folded away. Left out are /proc, media itself, hidden folders and
    // anything under them, and mediaX, which only shares a prefix with media.
    EXPECT_EQ(FreeSpaceCheck::volumes(sources),
              (QStringList {QStringLiteral("/"),
                            places.stick(),
                            places.dir.path() + QStringLiteral("/mnt/backup"),
                            places.dir.path() + QStringLiteral("/mnt")}));

    // The mounts that do not exist cannot be read by either side and are left out without a word.
    const Outcome result = check(sources);
    ASSERT_EQ(result.lines.size(), 1);
    EXPECT_TRUE(result.lines[0].startsWith(QStringLiteral("  free space   2 volume(s): / ")))
        << result.lines[0].toStdString();
    EXPECT_TRUE(result.lines[0].contains(QStringLiteral(", USBSTICK "))) << result.lines[0].toStdString();
    EXPECT_TRUE(result.failures.isEmpty());
}

TEST(FreeSpaceCheck, AWrongReadingFails)
{
    Places places;
    const struct Case
    {
        const char *what;
        std::optional<qint64> read;
        QString failure; // empty: passes
    } cases[] = {
        {"the same", 1001, {}},
        {"half, in whole bytes", 500, {}},
        {"below half", 499, QStringLiteral(": read 0 MB, the system says 0 MB")},
        {"twice", 2002, {}},
        {"far above", 1001 * 1000 * 1000, {}},
        {"nothing", std::nullopt, QStringLiteral(": read nothing, the system says 0 MB")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FreeSpaceCheck::Sources sources = places.sources({places.stick()});
        // The second reading is fixed at 1001 bytes. A first reading passes from 500 bytes up,
        // which is half of 1001 in whole bytes, has no upper bound, and fails below that or when
        // absent.
        sources.otherReading = [](const QString &) { return std::optional<qint64>(1001); };
        sources.application.freeBytes = [&c](const QString &) { return c.read; };
        const Outcome result = check(sources);
        if (c.failure.isEmpty()) {
            EXPECT_TRUE(result.failures.isEmpty());
            const QString read = WriteBeside::readable(*c.read);
            EXPECT_EQ(
                result.lines,
                QStringList {QStringLiteral("  free space   2 volume(s): / %1, USBSTICK %1").arg(read)});
            continue;
        }
        // Each failure is the volume path followed by the message. The report has three lines, and
        // the second is the failure for / indented 15 spaces.
        EXPECT_EQ(result.failures,
                  (QStringList {QStringLiteral("/") + c.failure, places.stick() + c.failure}));
        ASSERT_EQ(result.lines.size(), 3);
        EXPECT_EQ(result.lines[1], QString(15, QLatin1Char(' ')) + QStringLiteral("/") + c.failure);
    }
}

TEST(FreeSpaceCheck, ASecondReadingThatGivesNothingSkipsTheVolume)
{
    Places places;
    FreeSpaceCheck::Sources sources = places.sources({places.stick()});
    // / has no second reading and the stick's second reading is 0 bytes; neither volume is listed
    // and neither fails.
    sources.otherReading = [&](const QString &path) {
        return path == QStringLiteral("/") ? std::optional<qint64>() : std::optional<qint64>(0);
    };
    const Outcome result = check(sources);
    EXPECT_EQ(result.lines, QStringList {QStringLiteral("  free space   0 volume(s): ")});
    EXPECT_TRUE(result.failures.isEmpty());
}

// A real 100 MB drive at /media/<user>/USBSTICK and a 50 MB one mounted right at /mnt, in a mount
// namespace of this test's own, found through the system's own list of mounts. Skipped where namespaces
// cannot be made.
TEST(FreeSpaceCheck, FindsRealDrivesUnderMediaAndAtMnt)
{
    // The inner run, marked by ORVANE_IN_MOUNT_NAMESPACE, checks the real mounts with default
    // sources and prints its lines so the outer run can find them in the captured output.
    if (qEnvironmentVariableIsSet("ORVANE_IN_MOUNT_NAMESPACE")) {
        const Outcome result = check({});
        for (const QString &line : result.lines)
            std::printf("%s\n", qPrintable(line));
        EXPECT_TRUE(result.lines.value(0).contains(QStringLiteral(", USBSTICK 10")))
            << result.lines.value(0).toStdString();
        EXPECT_TRUE(result.lines.value(0).contains(QStringLiteral(", mnt 5")))
            << result.lines.value(0).toStdString();
        EXPECT_TRUE(result.failures.isEmpty());
        return;
    }
    // tmpfs over /media hides whatever was mounted there. The 100 MB and 50 MB sizes make the
    // listed amounts start with 10 and 5, and exec then runs the program named by $0 with only
    // this test.
    const QString script = QStringLiteral("mount -t tmpfs none /media && mkdir -p /media/tester/USBSTICK && "
                                          "mount -t tmpfs -o size=100m none /media/tester/USBSTICK && "
                                          "mount -t tmpfs -o size=50m none /mnt && exec \"$0\" "
                                          "--gtest_filter=FreeSpaceCheck.FindsRealDrivesUnderMediaAndAtMnt");
    const auto inner = runInMountNamespace(QStringLiteral("/mnt"), script, {}, TestWait::hangMs);
    // No result means the namespace could not be made, so the test skips rather than fails.
    if (!inner)
        GTEST_SKIP() << "mount namespaces are not available here";
    ASSERT_TRUE(inner->finished) << inner->output.toStdString();
    EXPECT_EQ(inner->exitCode, 0) << inner->output.toStdString();
    EXPECT_TRUE(inner->output.contains(QStringLiteral(", USBSTICK 10"))) << inner->output.toStdString();
    EXPECT_TRUE(inner->output.contains(QStringLiteral(", mnt 5"))) << inner->output.toStdString();
}
