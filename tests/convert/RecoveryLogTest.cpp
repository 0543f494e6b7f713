// What recovery did is never left unsaid, through the engine's real protocol: each line is in the log the
// moment its action is done (a check killed on its way has said all it did), and what no log can take
// reaches the window in the check's reply or as a run's events. And what a failed row made goes with it on
// every drive. Drives through loop devices (Btrfs, exFAT and NTFS served in user space) and bindfs; each
// test skips with its reason where the machine cannot mount.
#include "BindMount.h"
#include "ConvertFixtures.h"
#include "EngineProcess.h"
#include "LoopDrive.h"
#include "SharedDestinationSupport.h"
#include "SharedFolder.h"
#include "TestFolder.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

QJsonObject stillSws(const QString &dest)
{
    return makeJob("Kahuna SWS", "720p50", dest, {{"still", ConvertFixtures::path("plain.png"), "7"}});
}

QJsonObject clipSws(const QString &dest)
{
    return makeJob("Kahuna SWS", "720p50", dest, {{"clip", ConvertFixtures::path("keyed.mov"), "7"}});
}

// Leaves `dest` with a dead run killed once the earlier 7.SWS was moved aside (the name empty): its
// recovery puts that back and removes the unfinished output, two lines. Gives the earlier output's bytes.
QByteArray leaveADeadRunIn(const QString &dest)
{
    {
        EngineProcess engine;
        EXPECT_EQ(engine.call("convert", stillSws(dest), limitMs)["converted"], 1);
    }
    const QByteArray earlier = contentOf(dest + "/7.SWS");
    EXPECT_TRUE(killedAt(clipSws(dest), {"old-output-aside"}, {}, withoutExchange()));
    return earlier;
}

// The two lines of that recovery, as patterns: in words of what happened where nobody else can reach
// into a private folder, else of what was found where.
QStringList twoLines(bool ownersKept)
{
    if (ownersKept)
        return {QRegularExpression::escape(backAtItsName("7.SWS")),
                QRegularExpression::escape(removedUnfinished("7.SWS"))};
    const QString folder = QStringLiteral("\\.orvane-work-[0-9]+-[0-9a-f]{12}/");
    return {"Moved " + folder + "\\.replaced to 7\\.SWS\\.", "Removed " + folder + "7\\.SWS\\."};
}

// Takes every byte left on the drive holding `path` with a file made there.
void fillUp(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    off_t at = 0;
    for (off_t chunk = off_t(1) << 30; chunk >= 4096;) {
        if (::fallocate(fd, 0, at, chunk) == 0)
            at += chunk;
        else
            chunk /= 2;
    }
    ::close(fd);
}

// A check of the names killed right after recovery's first line is out (the earlier output back at its
// name), and one killed after its second (the unfinished output removed): what each did is in its log,
// line by line, and the next check finishes what is left. On ext4 and exFAT served in user space.
TEST(RecoveryLog, ACheckKilledOnItsWayHasSaidEverythingItDid)
{
    TestFolder onExt4;
    LoopDrive stick(LoopDrive::Kind::exfatInUserSpace);
    struct Drive
    {
        const char *what;
        QString top;
        bool ownersKept;
    };
    QList<Drive> drives = {{"ext4", onExt4.path(), true}};
    if (stick.skipReason().isEmpty())
        drives.append({"exFAT in user space", stick.path(), false});
    int round = 0;
    for (const Drive &d : drives) {
        const QStringList lines = twoLines(d.ownersKept);
        for (int killedAfter = 1; killedAfter <= 2; ++killedAfter) {
            SCOPED_TRACE(std::string(d.what) + ", killed after line " + std::to_string(killedAfter));
            const QString dest = d.top + QStringLiteral("/show%1").arg(++round);
            ASSERT_TRUE(QDir().mkpath(dest));
            const QByteArray earlier = leaveADeadRunIn(dest);
            {
                EngineProcess check({}, EngineProcess::pausingAt({"recovery-said"}));
                check.send("validate", validateArgs("", dest, {}));
                for (int line = 1; line <= killedAfter; ++line) {
                    ASSERT_EQ(check.waitForPause(), "recovery-said");
                    if (line < killedAfter)
                        check.resume();
                }
                ::kill(pid_t(check.processId()), SIGKILL);
                check.closeInputAndWait(limitMs);
            }
            const QString killed = checkLogOf(dest);
            for (int line = 0; line < killedAfter; ++line)
                EXPECT_TRUE(killed.contains(QRegularExpression(lines[line])))
                    << lines[line].toStdString() << "\n"
                    << killed.toStdString();

            checkNames(dest);

            EXPECT_EQ(listed(hiddenIn(dest)), "");
            EXPECT_EQ(contentOf(dest + "/7.SWS"), earlier);
            const QString both = checkLogOf(dest);
            for (const QString &line : lines)
                EXPECT_EQ(both.count(QRegularExpression(line)), 1) << line.toStdString() << "\n"
                                                                   << both.toStdString();
        }
    }
    if (!stick.skipReason().isEmpty())
        GTEST_SKIP() << "exFAT: " << stick.skipReason().toStdString();
}

// On a full Btrfs drive no log can be written. What a check of the names put right there reaches the
// window in its reply, as a problem that names each thing it did; what a run put right before its rows
// reaches it as "log" events.
TEST(RecoveryLog, WhatRecoveryDidReachesTheWindowWhenNoLogCanBeWritten)
{
    LoopDrive drive(LoopDrive::Kind::btrfs);
    if (!drive.skipReason().isEmpty())
        GTEST_SKIP() << drive.skipReason().toStdString();
    const QStringList lines = twoLines(true);
    int round = 0;
    for (const bool run : {false, true}) {
        SCOPED_TRACE(run ? "a run" : "a check of the names");
        const QString dest = drive.path() + QStringLiteral("/show%1").arg(++round);
        ASSERT_TRUE(QDir().mkpath(dest));
        const QByteArray earlier = leaveADeadRunIn(dest);
        const QString filler = drive.path() + "/filler";
        fillUp(filler);
        QFile probe(drive.path() + "/probe");
        ASSERT_FALSE(probe.open(QIODevice::WriteOnly) && probe.write("probe", 5) == 5 && probe.flush())
            << "the drive is not full";
        probe.remove();

        QString said;
        if (run) {
            EngineProcess engine;
            engine.call(
                "convert",
                makeJob("Kahuna SWS", "720p50", dest, {{"still", ConvertFixtures::path("plain.png"), "8"}}),
                limitMs);
            for (const QJsonObject &event : engine.events()) {
                if (event["event"] == "log")
                    said += event["line"].toString() + u'\n';
            }
        } else {
            const QStringList problems = jsonStrings(checkNames(dest)["problems"]);
            ASSERT_EQ(problems.size(), 1) << listed(problems);
            EXPECT_TRUE(problems.first().startsWith(
                QStringLiteral("Could not write the log of the check of the output names into %1: No space "
                               "left on device — what it would say:\n")
                    .arg(dest)))
                << problems.first().toStdString();
            said = problems.first();
            EXPECT_EQ(checkLogOf(dest).toStdString(), "");
        }
        for (const QString &line : lines)
            EXPECT_TRUE(said.contains(QRegularExpression(line))) << line.toStdString() << "\n"
                                                                 << said.toStdString();
        EXPECT_EQ(listed(hiddenIn(dest)), "");
        EXPECT_EQ(contentOf(dest + "/7.SWS"), earlier);
        ASSERT_TRUE(QFile::remove(filler));
    }
}

// A row that fails once its output was made (its source is gone) leaves no private folder behind, on
// ext4 as on NTFS served in user space (ntfs-3g keeps a removed file that is still open under a hidden
// name, which kept the folder), exFAT in user space and bindfs.
TEST(RecoveryLog, AFailedRowLeavesNoPrivateFolderOnAnyDrive)
{
    TestFolder onExt4;
    LoopDrive ntfs(LoopDrive::Kind::ntfsInUserSpace);
    LoopDrive exfat(LoopDrive::Kind::exfatInUserSpace);
    SharedFolder under;
    BindMount bound(under.path());
    struct Drive
    {
        const char *what;
        QString top;
        QString skip;
    };
    const QList<Drive> drives = {{"ext4", onExt4.path(), {}},
                                 {"NTFS in user space", ntfs.path(), ntfs.skipReason()},
                                 {"exFAT in user space", exfat.path(), exfat.skipReason()},
                                 {"bindfs", bound.path(), bound.skipReason()}};
    QStringList skipped;
    for (const Drive &d : drives) {
        SCOPED_TRACE(d.what);
        if (!d.skip.isEmpty()) {
            skipped.append(d.skip);
            continue;
        }
        const QString dest = d.top + "/show";
        ASSERT_TRUE(QDir().mkpath(dest));
        EngineProcess engine;
        const QJsonObject reply
            = engine.call("convert",
                          makeJob("Kahuna SWS", "720p50", dest, {{"clip", onExt4.file("gone.mov"), "9"}}),
                          limitMs);
        EXPECT_EQ(reply["failed"], 1);
        EXPECT_EQ(lastItem(engine, 0, "row1")["status"], "error");
        EXPECT_EQ(listed(hiddenIn(dest)), "");
        EXPECT_EQ(listed(outputsIn(dest)), "");
    }
    if (!skipped.isEmpty())
        GTEST_SKIP() << listed(skipped);
}

} // namespace
