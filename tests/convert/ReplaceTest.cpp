// Replacing an earlier output and putting right what a run killed on the way left, through the engine's
// real protocol: the name always holds a whole output, a killed run is put right by the step it recorded
// (also once its drive was mounted again), and what cannot go back is kept whole, in sight, under a name
// that fits. Races are held at the engine's steps (ORVANE_BRIDGE_PAUSE_AT); a drive that cannot exchange
// two names is played by a filter on the engine's system calls; a second local user, where needed, is
// uid 65534 in a forked child (skipped unless root).
#include "ConvertFixtures.h"
#include "EngineProcess.h"
#include "LoopDrive.h"
#include "SharedDestinationSupport.h"
#include "SharedFolder.h"
#include "TestFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// What stands at `path`: a folder down to the bytes of each file in it, a file by its size (a clip's
// header holds the time it was written). Equal for two whole copies of one output.
std::string wholeAt(const QString &path)
{
    QStringList whole = snapshotOf(path);
    if (S_ISREG(modeOf(path)))
        whole.append(QString::number(QFileInfo(path).size()));
    for (QString &line : whole) {
        if (line.size() > 60)
            line = line.left(20) + u'…'
                   + QString::fromLatin1(
                       QCryptographicHash::hash(line.toLatin1(), QCryptographicHash::Sha1).toHex());
    }
    return whole.join(u'\n').toStdString();
}

// What `job` writes as `name` into a folder of its own.
std::string writtenAlone(const QJsonObject &job, const QString &name)
{
    TestFolder alone;
    QJsonObject there = job;
    there["dest"] = alone.path();
    EngineProcess engine;
    engine.call("convert", there, limitMs);
    return wholeAt(alone.file(name));
}

// Where the drive cannot exchange two names, the engine replaces the old way round.
std::function<void(QProcess &)> engineSetUp(bool exchange)
{
    return exchange ? std::function<void(QProcess &)>() : withoutExchange();
}

// While an output replaces an earlier one, its name always holds a whole output: held once what stood
// there has come into the private folder, the name already holds the new one; and a program that looks
// at the name all the time during twenty replaces never finds it empty. A file output and a folder
// output.
TEST(Replacing, TheNameAlwaysHoldsAWholeOutputWhileItIsReplaced)
{
    struct Case
    {
        const char *what;
        QString name;
        QJsonObject (*job)(const QString &dest);
    };
    const auto sws = [](const QString &dest) { return quickJob(dest); };
    const QList<Case> cases = {{"a file output", "1.SWS", sws}, {"a folder output", "shot", shotJob}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestFolder dest;
        EngineProcess engine;
        ASSERT_EQ(engine.call("convert", c.job(dest.path()), limitMs)["converted"], 1);
        const std::string whole = wholeAt(dest.file(c.name));
        {
            EngineProcess held({}, EngineProcess::pausingAt({"old-output-aside"}));
            const qint64 run = held.send("convert", c.job(dest.path()));
            ASSERT_EQ(held.waitForPause(), "old-output-aside");
            EXPECT_EQ(wholeAt(dest.file(c.name)), whole) << "the name did not hold a whole output";
            held.resume();
            ASSERT_TRUE(held.waitForReply(run, limitMs).has_value());
            EXPECT_EQ(lastItem(held, 0, "row1")["status"], "done");
        }

        const QByteArray path = QFile::encodeName(dest.file(c.name));
        std::atomic<bool> done {false};
        std::atomic<qint64> looks {0};
        std::atomic<qint64> missing {0};
        std::thread watcher([&] {
            struct stat st;
            while (!done.load()) {
                if (::lstat(path.constData(), &st) != 0)
                    ++missing;
                ++looks;
            }
        });
        int converted = 0;
        for (int round = 0; round < 20; ++round)
            converted += engine.call("convert", c.job(dest.path()), limitMs)["converted"].toInt();
        done = true;
        watcher.join();
        EXPECT_EQ(converted, 20);
        EXPECT_GT(looks.load(), 0);
        EXPECT_EQ(missing.load(), 0) << "the name was empty in " << missing.load() << " of " << looks.load()
                                     << " looks";
        EXPECT_EQ(wholeAt(dest.file(c.name)), whole);
        EXPECT_EQ(listed(hiddenIn(dest.path())), "");
    }
}

// An engine killed outright at any step of replacing a folder output leaves what the next check of the
// names puts right by the step the run recorded: before the new output stands at the name, the earlier
// one stays or goes back whole; once it stood there, the new one stays and the earlier one goes. A run
// that failed because the earlier output changed (a file written into it) and was killed while it put
// that output back gets it back whole. Nothing stays hidden, and nothing is kept beside: each step
// tells. Each thing removed or put back is said in the check's own log. Where the drive can exchange two
// names and where it cannot.
TEST(Replacing, AnEngineKilledAtAnyStepLeavesWhatTheNextCheckPutsRight)
{
    struct Case
    {
        QStringList steps;
        bool newStands; // else the earlier output stands, whole
        bool exchangeOnly = false; // where the step means another thing without an exchange
        bool fileWritten = false; // a file written into the earlier output at its first step
    };
    const QList<Case> cases = {
        {{"name-checked"}, false},
        {{"work-folder-made"}, false},
        {{"output-made"}, false},
        {{"output-placing"}, false},
        {{"old-output-aside"}, true, true},
        {{"output-in-place"}, true},
        {{"old-output-aside", "rolling-back"}, false, false, true},
    };
    for (const bool exchange : {true, false}) {
        for (const Case &c : cases) {
            const bool newStands = c.newStands && (exchange || !c.exchangeOnly);
            SCOPED_TRACE((c.steps.join(", ") + (exchange ? "" : ", without exchange")).toStdString());
            TestFolder dest;
            {
                EngineProcess first;
                ASSERT_EQ(first.call("convert", shotJob(dest.path()), limitMs)["converted"], 1);
            }
            std::string earlier = wholeAt(dest.file("shot"));
            const int oldFd = ::open(QFile::encodeName(dest.file("shot")).constData(),
                                     O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(oldFd, 0);
            // Written as if by a program that held the earlier output open, which is by then in the
            // private folder.
            const auto writeIntoEarlier = [&](const QString &step) {
                if (!c.fileWritten || step != c.steps.first())
                    return true;
                const int fd = ::openat(oldFd, "mywork.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                const bool written = fd >= 0 && ::write(fd, "mine", 4) == 4;
                ::close(fd);
                earlier = wholeAt(dest.file(theOnePrivateFolder(dest.path()) + "/.replaced"));
                return written;
            };
            const bool killed
                = killedAt(stillShotJob(dest.path()), c.steps, writeIntoEarlier, engineSetUp(exchange));
            ::close(oldFd);
            ASSERT_TRUE(killed);

            checkNames(dest.path());
            EXPECT_EQ(listed(hiddenIn(dest.path())), "");
            EXPECT_EQ(listed(outputsIn(dest.path())), "shot");
            if (newStands) {
                EXPECT_EQ(listed(entriesOf(dest.file("shot"))), "shot_0001.tga");
            } else {
                EXPECT_EQ(wholeAt(dest.file("shot")), earlier);
            }
            if (c.fileWritten) {
                EXPECT_EQ(contentOf(dest.file("shot/mywork.txt")), "mine");
            }
            // What the check did, said in its own log: nothing where nothing was made yet.
            QStringList said;
            if (newStands)
                said = QStringList {earlierRemoved("shot")};
            else if (c.steps.last() == "old-output-aside" || c.fileWritten)
                said = QStringList {backAtItsName("shot"), removedUnfinished("shot")};
            else if (c.steps.last() == "output-made" || c.steps.last() == "output-placing")
                said = QStringList {removedUnfinished("shot")};
            const QString checkLog = checkLogOf(dest.path());
            for (const QString &line : said)
                EXPECT_TRUE(checkLog.contains(line)) << line.toStdString() << "\n" << checkLog.toStdString();
            if (said.isEmpty()) {
                EXPECT_EQ(checkLog.toStdString(), "");
            }
        }
    }
}

dev_t deviceOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : dev_t(-1);
}

// A run killed while it replaced an output on an ext4 drive (held once the earlier output came into
// the private folder), whose drive is then unmounted and mounted again through another loop device
// (another device number, as a USB drive plugged in again): the next check of the names still knows the
// dead run's folder and puts it right. Where the names were exchanged, the new output stands and the
// earlier one goes; where the drive could not exchange them, the earlier one goes back. A file output
// and a folder output.
TEST(Replacing, ADeadRunIsPutRightAfterItsDriveIsMountedAgain)
{
    LoopDrive drive;
    if (!drive.skipReason().isEmpty())
        GTEST_SKIP() << drive.skipReason().toStdString();
    struct Case
    {
        const char *what;
        QString name;
        QJsonObject (*earlier)(const QString &dest);
        QJsonObject (*later)(const QString &dest);
    };
    const auto still = [](const QString &dest) { return quickJob(dest); };
    const auto clip = [](const QString &dest) {
        return makeJob("Kahuna SWS", "720p50", dest, {{"clip", ConvertFixtures::path("keyed.mov"), "1"}});
    };
    const QList<Case> cases
        = {{"SWS", "1.SWS", still, clip}, {"TGA Sequence", "shot", shotJob, stillShotJob}};
    int round = 0;
    for (const Case &c : cases) {
        const std::string earlierWhole = writtenAlone(c.earlier(QString()), c.name);
        const std::string laterWhole = writtenAlone(c.later(QString()), c.name);
        ASSERT_NE(earlierWhole, laterWhole);
        for (const bool exchange : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (exchange ? "" : ", without exchange"));
            const QString dest = drive.path() + QStringLiteral("/show%1").arg(++round);
            ASSERT_TRUE(QDir().mkpath(dest));
            {
                EngineProcess engine;
                ASSERT_EQ(engine.call("convert", c.earlier(dest), limitMs)["converted"], 1);
            }
            ASSERT_TRUE(killedAt(c.later(dest), {"old-output-aside"}, {}, engineSetUp(exchange)));
            ASSERT_FALSE(hiddenIn(dest).isEmpty());
            const dev_t before = deviceOf(dest);
            const QString again = drive.mountAgain();
            ASSERT_TRUE(again.isEmpty()) << again.toStdString();
            ASSERT_NE(deviceOf(dest), before) << "the drive came back under the same device number";

            checkNames(dest);
            EXPECT_EQ(listed(hiddenIn(dest)), "");
            EXPECT_EQ(listed(outputsIn(dest)), c.name.toStdString());
            EXPECT_EQ(wholeAt(dest + u'/' + c.name), exchange ? laterWhole : earlierWhole);
        }
    }
}

// An engine killed between making its private folder and writing its record leaves an empty folder,
// or one that holds only an empty lock file; the next check of the names removes it. An empty one that
// a live engine holds (locked) stays. One that a live engine made but has not opened yet may go: that
// engine then makes another and its row is written. So does the empty file an engine killed while it
// learnt what its drive keeps leaves under a private folder's name; such a file that holds anything,
// or that a live engine holds, stays.
TEST(Replacing, AnEmptyPrivateFolderLeftBeforeItsRecordIsRemoved)
{
    {
        SCOPED_TRACE("killed once the folder was made");
        TestFolder dest;
        ASSERT_TRUE(killedAt(quickJob(dest.path()), {"work-folder-made"}));
        ASSERT_FALSE(theOnePrivateFolder(dest.path()).isEmpty());
        checkNames(dest.path());
        EXPECT_EQ(listed(hiddenIn(dest.path())), "");
    }
    {
        SCOPED_TRACE("an empty lock file, then an empty folder that a live engine holds");
        TestFolder dest;
        const QString withLock = dest.makeFolder(".orvane-work-1-00000000000a");
        const QString held = dest.makeFolder(".orvane-work-1-00000000000b");
        for (const QString &folder : {withLock, held})
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        writeFile(withLock + "/.lock", "");
        const int heldFd = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_EQ(::flock(heldFd, LOCK_EX | LOCK_NB), 0);
        checkNames(dest.path());
        EXPECT_EQ(listed(hiddenIn(dest.path())), ".orvane-work-1-00000000000b");
        ::close(heldFd);
        checkNames(dest.path());
        EXPECT_EQ(listed(hiddenIn(dest.path())), "");
    }
    {
        SCOPED_TRACE("files under private folders' names");
        TestFolder dest;
        const QString left = dest.file(".orvane-work-1-00000000000c");
        const QString held = dest.file(".orvane-work-1-00000000000d");
        const QString holding = dest.file(".orvane-work-1-00000000000e");
        writeFile(left, "");
        writeFile(held, "");
        writeFile(holding, "mine");
        for (const QString &file : {left, held, holding})
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
        const int heldFd = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(heldFd, LOCK_EX | LOCK_NB), 0);
        checkNames(dest.path());
        ::close(heldFd);
        EXPECT_EQ(listed(hiddenIn(dest.path())), ".orvane-work-1-00000000000d, .orvane-work-1-00000000000e");
        EXPECT_EQ(contentOf(holding), "mine");
    }
    {
        SCOPED_TRACE("a live engine's, before it opened it");
        TestFolder dest;
        EngineProcess engine({}, EngineProcess::pausingAt({"work-folder-made"}));
        const qint64 run = engine.send("convert", quickJob(dest.path()));
        ASSERT_EQ(engine.waitForPause(), "work-folder-made");
        checkNames(dest.path());
        ASSERT_EQ(listed(hiddenIn(dest.path())), "");
        engine.resume();
        int pauses = 0;
        ASSERT_TRUE(replyGoingOn(engine, run, pauses).has_value());
        EXPECT_EQ(pauses, 1);
        EXPECT_EQ(lastItem(engine, 0, "row1")["status"], "done");
        EXPECT_EQ(listed(outputsIn(dest.path())), "1.SWS");
        EXPECT_EQ(listed(hiddenIn(dest.path())), "");
    }
}

// An output whose name is near the drive's limit of 255 bytes (82 characters of 3 bytes, 246 bytes),
// where the other user took every kept name that fits it as it is ("… (kept)" to "… (kept 9)"). What
// cannot go back to its name stays whole and visible under a kept name shortened at a character
// boundary, and the log names it:
// - the earlier output, changed while it was replaced (a file written into it), can no longer be
//   replaced, and the other user moved the new output away from the name and put a file there: the row
//   fails, and the earlier output with all its frames is kept, even after the other user removed its
//   files and the next check of the names came;
// - a file written into the earlier output once the new one stood at the name is kept, and the row is
//   done.
TEST(Replacing, AnEarlierOutputThatCannotGoBackStaysWholeInSightUnderANameThatFits)
{
    if (!isRoot())
        GTEST_SKIP() << "needs root to act as a second user";
    const QString base(82, QChar(0x30a2));
    ASSERT_EQ(QFile::encodeName(base).size(), 246);
    const QByteArray encodedBase = QFile::encodeName(base);
    QList<QByteArray> taken;
    for (int n = 1; n <= 9; ++n)
        taken.append(encodedBase
                     + (n == 1 ? QByteArray(" (kept)") : " (kept " + QByteArray::number(n) + ')'));
    static const QRegularExpression keptMark(QStringLiteral(" \\(kept( [0-9]+| [0-9a-f]{12})?\\)$"));
    for (const bool putBackFails : {true, false}) {
        SCOPED_TRACE(putBackFails ? "the earlier output could not go back" : "the new output in place");
        SharedFolder shared {gid_t(otherUser)};
        ASSERT_FALSE(shared.path().isEmpty());
        const QJsonObject job = makeJob("TGA Sequence",
                                        "720p50",
                                        shared.path(),
                                        {{"clip", ConvertFixtures::path("keyed.mov"), "", base + ".mov"}});
        EngineProcess engine;
        ASSERT_EQ(engine.call("convert", job, limitMs)["converted"], 1);
        const QString output = shared.file(base);
        ASSERT_TRUE(holdsOnlyFrames(output, base));
        const QStringList frames = entriesOf(output);
        QStringList frameBytes;
        for (const QString &frame : frames)
            frameBytes.append(QString::fromLatin1(contentOf(output + u'/' + frame).toBase64()));
        const int destFd
            = ::open(QFile::encodeName(shared.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_EQ(asOtherUser([&] {
                      for (const QByteArray &name : taken) {
                          const int fd
                              = ::openat(destFd, name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                          if (fd < 0)
                              return 1;
                          ::close(fd);
                      }
                      return 0;
                  }),
                  0);
        const int oldFd = ::open(QFile::encodeName(output).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(oldFd, 0);

        const QString step = putBackFails ? "old-output-aside" : "output-in-place";
        EngineProcess held({}, EngineProcess::pausingAt({step}));
        const qint64 run = held.send("convert", job);
        ASSERT_EQ(held.waitForPause(), step);
        const int fd = ::openat(oldFd, "mywork.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_EQ(::write(fd, "mine", 4), 4);
        ::close(fd);
        ::close(oldFd);
        if (putBackFails) {
            ASSERT_EQ(asOtherUser([&] {
                          if (::renameat(destFd, encodedBase.constData(), destFd, "moved-by-b") != 0)
                              return 1;
                          const int fd
                              = ::openat(destFd, encodedBase.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                          return fd >= 0 ? 0 : 2;
                      }),
                      0)
                << "the other user's moves did not land";
        }
        held.resume();
        ASSERT_TRUE(held.waitForReply(run, limitMs).has_value());
        const QJsonObject row = lastItem(held, 0, "row1");
        EXPECT_EQ(row["status"], putBackFails ? "error" : "done") << row["message"].toString().toStdString();
        if (putBackFails) {
            ASSERT_EQ(asOtherUser([&] {
                          int failed = ::unlinkat(destFd, encodedBase.constData(), 0);
                          for (const QByteArray &name : taken)
                              failed |= ::unlinkat(destFd, name.constData(), 0);
                          return failed == 0 ? 0 : 1;
                      }),
                      0);
            checkNames(shared.path());
        }
        ::close(destFd);

        EXPECT_EQ(listed(hiddenIn(shared.path())), "");
        QStringList kept;
        for (const QString &name : outputsIn(shared.path())) {
            if (keptMark.match(name).hasMatch() && !taken.contains(QFile::encodeName(name)))
                kept.append(name);
        }
        ASSERT_EQ(kept.size(), 1) << listed(outputsIn(shared.path()));
        const QByteArray keptName = QFile::encodeName(kept.first());
        EXPECT_LE(keptName.size(), 255);
        const QString keptBase = kept.first().left(kept.first().lastIndexOf(" (kept"));
        EXPECT_TRUE(base.startsWith(keptBase) && keptBase.size() >= 70) << kept.first().toStdString();
        QStringList expected {"mywork.txt"};
        if (putBackFails)
            expected = frames + expected;
        expected.sort();
        EXPECT_EQ(entriesOf(shared.file(kept.first())), expected);
        if (putBackFails) {
            QStringList keptBytes;
            for (const QString &frame : frames)
                keptBytes.append(
                    QString::fromLatin1(contentOf(shared.file(kept.first() + u'/' + frame)).toBase64()));
            EXPECT_TRUE(keptBytes == frameBytes) << "the earlier frames changed";
            EXPECT_TRUE(row["message"].toString().contains("in " + kept.first()))
                << row["message"].toString().toStdString();
        }
        EXPECT_EQ(contentOf(shared.file(kept.first() + "/mywork.txt")), "mine");
        EXPECT_TRUE(logText(shared.path()).contains("in " + kept.first()))
            << logText(shared.path()).toStdString();
        if (!putBackFails) {
            EXPECT_EQ(entriesOf(output), frames);
        }
    }
}

} // namespace
