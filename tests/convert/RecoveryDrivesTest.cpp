// Putting right what a killed run left, on drives whose identities do not last, through the engine's real
// protocol: an exFAT drive served in user space (inode numbers handed out afresh at each mount, no
// owners), ext4 with 128-byte inodes (no birth times, freed inode numbers reused), a folder served again
// by bindfs (owners kept, by a drive in user space), each through loop devices where a drive image is
// needed. Recovery removes or replaces only what it can prove is the run's own or the earlier output the
// run held, keeps everything else whole in sight, and says each thing it did in a log in the
// destination. The other user's side runs as uid 65534 in a forked child; races are held at the
// engine's steps (ORVANE_BRIDGE_PAUSE_AT). Each test skips with its reason where the machine gives no
// loop devices, FUSE or root.
#include "BindMount.h"
#include "ConvertFixtures.h"
#include "EngineProcess.h"
#include "LoopDrive.h"
#include "SharedDestinationSupport.h"
#include "SharedFolder.h"
#include "TestFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What `ls -la` does: every name of the folder looked up, in name order.
void listAsAPersonWould(const QString &folder)
{
    struct stat st;
    for (const QString &name :
         QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Name))
        ::lstat(QFile::encodeName(folder + u'/' + name).constData(), &st);
}

// On an exFAT drive served in user space (inode numbers handed out afresh at each mount in the order
// names are looked up, no birth times, no exchange of two names), an engine killed at each step of
// replacing an output, whose drive is then mounted again through another loop device and listed: the
// next check of the names gives the user back the earlier output whole at its name, or the new one once
// it stood there, removes only the dead run's own unfinished output, keeps nothing hidden and says each
// of these in its log. A `cp -a` copy of the dead run's folder in another destination on that drive, which
// such a drive cannot tell from the folder of a destination renamed since, is never acted on by its
// record: nothing of it is removed or put at the output's name, and what it holds is kept in sight where
// the log there says. A file output and a MOV.
TEST(RecoveryOnDrives, AKilledReplaceOnAnExfatDriveInUserSpaceIsPutRightAfterARemount)
{
    LoopDrive drive(LoopDrive::Kind::exfatInUserSpace);
    if (!drive.skipReason().isEmpty())
        GTEST_SKIP() << drive.skipReason().toStdString();
    struct Format
    {
        const char *what;
        QString format;
        QString name;
    };
    const QList<Format> formats = {{"SWS", "Kahuna SWS", "7.SWS"}, {"MOV", "QuickTime MOV", "7.mov"}};
    // Nothing on such a drive tells whose an entry is: the lines say what was found where, and what
    // became of it.
    struct Step
    {
        QString step;
        bool newStands;
        QStringList lines; // of the check's log: patterns, each with the output's name for %1
    };
    const QString folder = QStringLiteral("\\.orvane-work-[0-9]+-[0-9a-f]{12}/");
    const QString removed = "Removed " + folder + "%1\\.";
    const QString removedAside = "Removed " + folder + "\\.replaced\\.";
    const QString back = "Moved " + folder + "\\.replaced to %1\\.";
    const QList<Step> steps = {
        {"output-made", false, {removed}},
        {"output-placing", false, {removed}},
        {"old-output-aside", false, {back, removed}},
        {"output-in-place", true, {removedAside}},
    };
    int round = 0;
    for (const Format &f : formats) {
        for (const Step &s : steps) {
            SCOPED_TRACE(std::string(f.what) + ", killed at " + s.step.toStdString());
            const QString dest = drive.path() + QStringLiteral("/show%1").arg(++round);
            const QString copyDest = drive.path() + QStringLiteral("/copy%1").arg(round);
            ASSERT_TRUE(QDir().mkpath(dest) && QDir().mkpath(copyDest));
            writeFile(dest + "/notes.txt", "Shot list.\n");
            writeFile(copyDest + "/other.txt", "Other show.\n");
            // The earlier output is a still's one frame, the new one a clip's frames: told apart by size.
            {
                EngineProcess engine;
                ASSERT_EQ(engine.call("convert",
                                      makeJob(f.format,
                                              "720p50",
                                              dest,
                                              {{"still", ConvertFixtures::path("plain.png"), "7"}}),
                                      limitMs)["converted"],
                          1);
            }
            const QByteArray earlier = contentOf(dest + u'/' + f.name);
            const QJsonObject later
                = makeJob(f.format, "720p50", dest, {{"clip", ConvertFixtures::path("keyed.mov"), "7"}});
            ASSERT_TRUE(killedAt(later, {s.step}));
            const QString made = theOnePrivateFolder(dest);
            ASSERT_FALSE(made.isEmpty());
            QString copied;
            ASSERT_TRUE(runTool("cp", {"-a", dest + u'/' + made, copyDest + u'/'}, copied))
                << copied.toStdString();
            QList<QByteArray> inCopy;
            for (const QString &entry : entriesOf(copyDest + u'/' + made)) {
                if (entry != ".lock")
                    inCopy.append(contentOf(copyDest + u'/' + made + u'/' + entry));
            }

            const QString again = drive.mountAgain();
            ASSERT_TRUE(again.isEmpty()) << again.toStdString();
            listAsAPersonWould(dest);
            listAsAPersonWould(copyDest);
            checkNames(copyDest);
            checkNames(dest);

            QList<QByteArray> keptFromCopy;
            for (const QString &entry : outputsIn(copyDest)) {
                if (entry.startsWith(f.name + " (kept"))
                    keptFromCopy.append(contentOf(copyDest + u'/' + entry));
            }
            std::sort(inCopy.begin(), inCopy.end());
            std::sort(keptFromCopy.begin(), keptFromCopy.end());
            EXPECT_TRUE(keptFromCopy == inCopy)
                << "what the copy held is not all kept in sight: " << listed(outputsIn(copyDest));
            EXPECT_EQ(listed(hiddenIn(copyDest)), "");
            EXPECT_FALSE(QFileInfo::exists(copyDest + u'/' + f.name)) << "the copy's record was acted on";
            EXPECT_EQ(checkLogOf(copyDest).count(" (kept"), inCopy.size())
                << checkLogOf(copyDest).toStdString();
            EXPECT_EQ(listed(hiddenIn(dest)), "");
            EXPECT_EQ(listed(outputsIn(dest)), listed({f.name, "notes.txt"}));
            const QByteArray standing = contentOf(dest + u'/' + f.name);
            if (s.newStands) {
                EXPECT_GT(standing.size(), earlier.size()) << "the new output does not stand at its name";
            } else {
                EXPECT_TRUE(standing == earlier) << "the earlier output is not back whole at its name";
            }
            EXPECT_EQ(contentOf(dest + "/notes.txt"), "Shot list.\n");
            const QString log = checkLogOf(dest);
            for (const QString &line : s.lines) {
                const QRegularExpression said(line.arg(QRegularExpression::escape(f.name)));
                EXPECT_TRUE(log.contains(said)) << said.pattern().toStdString() << "\n" << log.toStdString();
            }
            EXPECT_FALSE(log.contains("stopped run") || log.contains("earlier")) << log.toStdString();
            std::filesystem::remove_all(QFile::encodeName(dest).toStdString());
            std::filesystem::remove_all(QFile::encodeName(copyDest).toStdString());
        }
    }
}

// On ext4 with 128-byte inodes (no birth times; a freed inode number is handed to the next file made),
// in a team folder, umask 002: a replace of a folder output fails because the user's program wrote into
// the earlier output as it was placed, and the engine is killed while it puts that output back. The
// other user then removes the new output and makes a folder of its own at the name, holding two files
// named as frames and its readme; that folder gets the freed inode number. The next check of the names
// never takes it for the dead run's output: it stays exactly as it is, and the earlier output, which
// cannot go back, is kept whole in sight where the log says.
TEST(RecoveryOnDrives, AFolderThatTakesAFreedInodeNumberIsNeverTakenForTheRunsOwnOutput)
{
    LoopDrive drive(LoopDrive::Kind::ext4WithoutBirth);
    if (!drive.skipReason().isEmpty())
        GTEST_SKIP() << drive.skipReason().toStdString();
    SharedFolder team(gid_t(otherUser), drive.path());
    ASSERT_FALSE(team.path().isEmpty());
    const mode_t umaskBefore = ::umask(002);
    {
        EngineProcess first;
        ASSERT_EQ(first.call("convert", shotJob(team.path()), limitMs)["converted"], 1);
    }
    const int oldFd
        = ::open(QFile::encodeName(team.file("shot")).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(oldFd, 0);
    const bool killed
        = killedAt(stillShotJob(team.path()), {"output-placing", "rolling-back"}, [&](const QString &step) {
              if (step != "output-placing")
                  return true;
              const int fd = ::openat(oldFd, "mywork.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
              const bool written = fd >= 0 && ::write(fd, "mine", 4) == 4;
              ::close(fd);
              return written;
          });
    ::close(oldFd);
    ::umask(umaskBefore);
    ASSERT_TRUE(killed);
    const QString made = theOnePrivateFolder(team.path());
    ASSERT_FALSE(made.isEmpty());
    const QStringList earlier = snapshotOf(team.file(made + "/.replaced"));
    ASSERT_EQ(listed(entriesOf(team.file("shot"))), "shot_0001.tga") << "the new output is not at its name";

    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(team.file("shot")).constData(), &st), 0);
    const ino_t freed = st.st_ino;
    const int teamFd = ::open(QFile::encodeName(team.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(asOtherUser([&] {
                  const int shot = ::openat(teamFd, "shot", O_RDONLY | O_DIRECTORY);
                  if (shot < 0 || ::unlinkat(shot, "shot_0001.tga", 0) != 0)
                      return 1;
                  ::close(shot);
                  if (::unlinkat(teamFd, "shot", AT_REMOVEDIR) != 0 || ::mkdirat(teamFd, "shot", 0775) != 0)
                      return 2;
                  const int mine = ::openat(teamFd, "shot", O_RDONLY | O_DIRECTORY);
                  for (const char *name : {"shot_0001.tga", "shot_0002.tga", "readme.txt"}) {
                      const int fd = ::openat(mine, name, O_WRONLY | O_CREAT | O_EXCL, 0664);
                      if (fd < 0 || ::write(fd, name, 4) != 4)
                          return 3;
                      ::close(fd);
                  }
                  return 0;
              }),
              0);
    ::close(teamFd);
    ASSERT_EQ(::stat(QFile::encodeName(team.file("shot")).constData(), &st), 0);
    ASSERT_EQ(st.st_ino, freed) << "the other user's folder did not get the freed inode number";
    const QStringList others = snapshotOf(team.file("shot"));

    checkNames(team.path());

    EXPECT_EQ(snapshotOf(team.file("shot")), others) << "the other user's folder was acted on";
    EXPECT_EQ(listed(hiddenIn(team.path())), "");
    EXPECT_EQ(listed(outputsIn(team.path())), "shot, shot (kept)");
    EXPECT_EQ(snapshotOf(team.file("shot (kept)")), earlier) << "the earlier output is not kept whole";
    EXPECT_TRUE(checkLogOf(team.path())
                    .contains("The earlier shot could not go back to its name: it is in shot (kept)."))
        << logText(team.path()).toStdString();
}

// A folder of the user's served again in user space by bindfs, which keeps owners and modes, as a team
// folder. Once the engine made its private folder, the other user moves it away and puts a folder of its
// own (mode 0777) at its name: the engine never takes that for its private folder, whatever kind of drive
// this is, and makes another. So when the earlier output is moved aside (this drive cannot exchange two
// names), the other user can reach neither it nor the private folder: the row replaces the earlier
// output, and the other user's folder stays as it was.
TEST(RecoveryOnDrives, OnADriveInUserSpaceThatKeepsOwnersAnotherUsersFolderIsNeverAPrivateFolder)
{
    SharedFolder team {gid_t(otherUser)};
    ASSERT_FALSE(team.path().isEmpty());
    BindMount bound(team.path());
    if (!bound.skipReason().isEmpty())
        GTEST_SKIP() << bound.skipReason().toStdString();
    const QString dest = bound.path();
    {
        EngineProcess first;
        ASSERT_EQ(first.call("convert", quickJob(dest, "1"), limitMs)["converted"], 1);
    }
    const qint64 earlierSize = QFileInfo(dest + "/1.SWS").size();
    const int destFd = ::open(QFile::encodeName(dest).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(destFd, 0);

    EngineProcess engine({}, EngineProcess::pausingAt({"work-folder-made", "old-output-aside"}));
    const qint64 run = engine.send(
        "convert",
        makeJob("Kahuna SWS", "720p50", dest, {{"clip", ConvertFixtures::path("keyed.mov"), "1"}}));
    ASSERT_EQ(engine.waitForPause(), "work-folder-made");
    const QString made = theOnePrivateFolder(dest);
    ASSERT_FALSE(made.isEmpty());
    const QByteArray madeName = QFile::encodeName(made);
    ASSERT_EQ(asOtherUser([&] {
                  return ::renameat(destFd, madeName.constData(), destFd, "moved-away") == 0
                                 && ::mkdirat(destFd, madeName.constData(), 0777) == 0
                                 && ::fchmodat(destFd, madeName.constData(), 0777, 0) == 0
                             ? 0
                             : 1;
              }),
              0)
        << "the other user's folder did not land";
    const QStringList othersBefore = snapshotOf(dest + u'/' + made);
    ASSERT_EQ(modeOf(dest + u'/' + made) & 07777, mode_t(0777));

    engine.resume();
    int asideTaken = 0;
    int pauses = 0;
    const std::optional<QJsonObject> reply
        = replyGoingOn(engine, run, pauses, limitMs, [&](const QString &step) {
              if (step != "old-output-aside")
                  return;
              // Whatever private folder holds the earlier output now: the other user tries to take it.
              for (const QString &folder : hiddenIn(dest)) {
                  const QByteArray from = QFile::encodeName(folder + "/.replaced");
                  asideTaken += asOtherUser(
                      [&] { return ::renameat(destFd, from.constData(), destFd, "mine") == 0 ? 1 : 0; });
              }
          });
    ::close(destFd);
    ASSERT_TRUE(reply.has_value());

    EXPECT_EQ(asideTaken, 0) << "the other user took the earlier output";
    const QJsonObject row = lastItem(engine, 0, "row1");
    EXPECT_EQ(row["status"], "done") << row["message"].toString().toStdString();
    EXPECT_GT(QFileInfo(dest + "/1.SWS").size(), earlierSize) << "the new output is not at its name";
    EXPECT_FALSE(QFileInfo::exists(dest + "/mine"));
    EXPECT_EQ(snapshotOf(dest + u'/' + made), othersBefore) << "the other user's folder was written into";
    EXPECT_EQ(listed(entriesOf(dest + "/moved-away")), "");
    EXPECT_EQ(listed(hiddenIn(dest)), made.toStdString());
}

// What a dead run of the build before (a record that names its folder by device and inode, no steps)
// left is known again after its drive was mounted again through another loop device, by what lasts:
// its folder, the user's, mode 0700, by its own inode number. On ext4 that is put right by that build's
// rule; on an exFAT drive in user space, which numbers inodes afresh, nothing tells it from a copy, so it
// is never acted on by its record: what it holds is kept whole in sight and the name is left as it is.
// Never hidden, each thing said in the log.
TEST(RecoveryOnDrives, ADeadRunOfTheBuildBeforeIsKnownAgainAfterARemountOrKeptInSight)
{
    struct Case
    {
        const char *what;
        bool outputInside; // the unfinished output, "unfinished"
        bool asideInside; // the earlier output moved aside, "earlier"
        QByteArray atName; // what stands at the output's name
    };
    const QList<Case> cases = {
        {"killed once its output was made", true, false, "earlier"},
        {"killed once the earlier output was aside", true, true, {}},
        {"killed once the new output stood at its name", false, true, "new"},
    };
    const QString name = "7.SWS";
    const QString keptFile = name + " (kept)";
    const QString keptAside
        = QStringLiteral("An earlier %1 that a stopped run had moved aside is in %2.").arg(name, keptFile);
    QStringList skipped;
    for (const LoopDrive::Kind kind : {LoopDrive::Kind::ext4, LoopDrive::Kind::exfatInUserSpace}) {
        const bool proven = kind == LoopDrive::Kind::ext4;
        LoopDrive drive(kind);
        if (!drive.skipReason().isEmpty()) {
            skipped.append(drive.skipReason());
            continue;
        }
        int round = 0;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (proven ? ", ext4" : ", exFAT in user space"));
            const QString dest = drive.path() + QStringLiteral("/show%1").arg(++round);
            ASSERT_TRUE(QDir().mkpath(dest));
            const QString run = plantDeadRun(dest, "1-00000000000a", "Kahuna SWS", name);
            ASSERT_FALSE(run.isEmpty());
            if (c.outputInside)
                writeFile(run + u'/' + name, "unfinished");
            if (c.asideInside)
                writeFile(run + "/.replaced", "earlier");
            if (!c.atName.isEmpty())
                writeFile(dest + u'/' + name, c.atName);

            const QString again = drive.mountAgain();
            ASSERT_TRUE(again.isEmpty()) << again.toStdString();
            checkNames(dest);

            EXPECT_EQ(listed(hiddenIn(dest)), "");
            const QString log = checkLogOf(dest);
            QStringList lines;
            QList<QByteArray> kept;
            if (proven) {
                EXPECT_EQ(contentOf(dest + u'/' + name),
                          c.atName.isEmpty() ? QByteArray("earlier") : c.atName);
                if (c.asideInside && c.outputInside)
                    lines.append(backAtItsName(name));
                if (c.asideInside && !c.outputInside) {
                    lines.append(keptAside);
                    kept.append("earlier");
                }
                if (c.outputInside)
                    lines.append(removedUnfinished(name));
            } else {
                EXPECT_EQ(contentOf(dest + u'/' + name),
                          c.atName.isEmpty() ? QByteArray("<unreadable>") : c.atName);
                for (const auto &[inside, entry, bytes] : {std::tuple {c.asideInside, ".replaced", "earlier"},
                                                           {c.outputInside, "7.SWS", "unfinished"}}) {
                    if (!inside)
                        continue;
                    kept.append(bytes);
                    lines.append(
                        QStringLiteral("Found .orvane-work-1-00000000000a/%1 in a private folder that its "
                                       "record does not name")
                            .arg(QLatin1String(entry)));
                }
            }
            EXPECT_EQ(keptContents(dest, name), sorted(kept));
            for (const QString &line : lines)
                EXPECT_TRUE(log.contains(line)) << line.toStdString() << "\n" << log.toStdString();
        }
    }
    if (skipped.size() == 2)
        GTEST_SKIP() << listed(skipped);
}

} // namespace
