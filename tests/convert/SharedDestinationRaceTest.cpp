// Another user of a team folder races the engine for the names it works under: the engine is held still
// at the step a race is about (ORVANE_BRIDGE_PAUSE_AT) while the other user, uid 65534 in a forked child,
// moves, exchanges or plants what it can, and the test checks that the move landed before the engine
// goes on. Whatever was swapped in is never written into, moved or removed, and the output still
// comes out whole. Skipped unless root, which alone can act as a second user.
#include "ConvertFixtures.h"
#include "EngineProcess.h"
#include "SharedDestinationSupport.h"
#include "SharedFolder.h"
#include "TestFolder.h"
#include "media/MediaSource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The destination held open as the other user's way into it: tests may run in a temporary folder that
// only root can go through.
class DestinationHandle
{
public:
    explicit DestinationHandle(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC))
    { }
    ~DestinationHandle() { ::close(m_fd); }
    DestinationHandle(const DestinationHandle &) = delete;
    DestinationHandle &operator=(const DestinationHandle &) = delete;

    int fd() const { return m_fd; }

private:
    int m_fd;
};

// As the other user: moves the entry `entry` of the destination to `away` and puts `replacement` at its
// name. True when both moves landed.
bool otherUserSwapsIn(const DestinationHandle &dest,
                      const QByteArray &entry,
                      const char *away,
                      const char *replacement)
{
    return asOtherUser([&] {
               return ::renameat(dest.fd(), entry.constData(), dest.fd(), away) == 0
                              && ::renameat(dest.fd(), replacement, dest.fd(), entry.constData()) == 0
                          ? 0
                          : 1;
           })
           == 0;
}

uid_t ownerOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_uid : uid_t(-1);
}

// The frame count and size of an output, to tell a whole one.
struct Written
{
    qint64 frames = -1;
    qint64 bytes = -1;
    bool operator==(const Written &) const = default;
};

Written writtenAt(const QString &path)
{
    std::unique_ptr<MediaSource> source;
    try {
        source = MediaSource::open(path);
    } catch (...) {
        return {};
    }
    return {source->info().frames, QFileInfo(path).size()};
}

void PrintTo(const Written &written, std::ostream *out)
{
    *out << written.frames << " frames, " << written.bytes << " bytes";
}

// While the output is written inside its private folder (the engine held once it is made), another
// user cannot look into that folder, and changes what its name stands for: exchanges it with A's notes,
// or moves it away and puts a file or folder of their own in its place. The output is written through
// the folder the engine made and comes out at its name whole; A's notes keep their bytes wherever they
// now are, what the other user put there receives nothing, and nothing of the output stays in the
// folder that was moved.
TEST(SharedDestination, AnOutputIsWrittenOnlyIntoThePrivateFolderMadeForItWhateverTakesItsName)
{
    if (!isRoot())
        GTEST_SKIP() << "needs root to act as a second user";
    enum class Swap { exchangeWithNotes, othersFile, othersFolder };
    struct Case
    {
        const char *what;
        QString format;
        QString number;
        QString name;
        Swap swap;
    };
    const QList<Case> cases = {
        {"SWS, exchanged with A's notes", "Kahuna SWS", "1", "1.SWS", Swap::exchangeWithNotes},
        {"SWS, moved away, a file of B's in its place", "Kahuna SWS", "1", "1.SWS", Swap::othersFile},
        {"SWS, moved away, a folder of B's in its place", "Kahuna SWS", "1", "1.SWS", Swap::othersFolder},
        {"EIF, moved away, a file of B's in its place", "K-Frame EIF", "1", "0001.eif", Swap::othersFile},
        {"MOV, exchanged with A's notes", "QuickTime MOV", "x", "x.mov", Swap::exchangeWithNotes},
    };
    const QByteArray notesText = "Meeting notes: nobody writes here but me.\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QJsonObject job = makeJob(
            c.format, "720p50", QString(), {{"clip", ConvertFixtures::path("keyed.mov"), c.number}});
        Written whole;
        {
            TestFolder alone;
            QJsonObject there = job;
            there["dest"] = alone.path();
            EngineProcess engine;
            ASSERT_EQ(engine.call("convert", there, limitMs)["converted"], 1);
            whole = writtenAt(alone.file(c.name));
            ASSERT_GT(whole.frames, 0);
        }

        SharedFolder shared {gid_t(otherUser)};
        ASSERT_FALSE(shared.path().isEmpty());
        writeFile(shared.file("notes.txt"), notesText);
        QJsonObject here = job;
        here["dest"] = shared.path();
        EngineProcess engine({}, EngineProcess::pausingAt({"output-made"}));
        const qint64 run = engine.send("convert", here);
        ASSERT_EQ(engine.waitForPause(), "output-made");
        const QString made = theOnePrivateFolder(shared.path());
        ASSERT_FALSE(made.isEmpty()) << listed(hiddenIn(shared.path()));
        const QByteArray entry = QFile::encodeName(made);

        const DestinationHandle dest(shared.path());
        const int swapped = asOtherUser([&] {
            if (::openat(dest.fd(), entry.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) >= 0
                || errno != EACCES)
                return 1;
            if (c.swap == Swap::exchangeWithNotes)
                return ::renameat2(dest.fd(), entry.constData(), dest.fd(), "notes.txt", RENAME_EXCHANGE) == 0
                           ? 0
                           : 2;
            if (::renameat(dest.fd(), entry.constData(), dest.fd(), "moved-away") != 0)
                return 3;
            if (c.swap == Swap::othersFolder)
                return ::mkdirat(dest.fd(), entry.constData(), 0777) == 0 ? 0 : 4;
            const int fd
                = ::openat(dest.fd(), entry.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            return fd >= 0 && ::fchmod(fd, 0666) == 0 ? 0 : 5;
        });
        ASSERT_EQ(swapped, 0) << "1: the other user could look into the private folder; more: a move failed";
        const QString notesNow
            = shared.file(c.swap == Swap::exchangeWithNotes ? made : QStringLiteral("notes.txt"));
        const QString movedFolder = shared.file(
            c.swap == Swap::exchangeWithNotes ? QStringLiteral("notes.txt") : QStringLiteral("moved-away"));
        ASSERT_EQ(contentOf(notesNow), notesText);
        ASSERT_TRUE(S_ISDIR(modeOf(movedFolder)));
        if (c.swap != Swap::exchangeWithNotes) {
            ASSERT_EQ(ownerOf(shared.file(made)), otherUser);
        }

        engine.resume();
        ASSERT_TRUE(engine.waitForReply(run, limitMs).has_value());
        const QJsonObject row = lastItem(engine, 0, "row1");
        EXPECT_EQ(row["status"], "done") << row["message"].toString().toStdString();
        EXPECT_EQ(writtenAt(shared.file(c.name)), whole);
        EXPECT_EQ(contentOf(notesNow), notesText);
        if (c.swap == Swap::othersFile) {
            EXPECT_EQ(QFileInfo(shared.file(made)).size(), 0);
        } else if (c.swap == Swap::othersFolder) {
            EXPECT_EQ(listed(entriesOf(shared.file(made))), "");
        }
        EXPECT_EQ(listed(entriesOf(movedFolder)), "");
    }
}

// A run killed while it replaced `shot` (held once the old output came into its private folder) leaves
// a dead run; another user then puts something else at that private folder's name: A's own
// "shot-backup" (frames named as shot's, open to others or not), with the dead run's folder moved away;
// or, once A's next check put the dead run right, a copy A had made of the dead run's folder (`cp -a`:
// its lock file and all). A's next check of the names never acts on it by the dead run's lock: the folder
// at the name is not the one that lock names. It brings it into sight unchanged: the backup whole, the
// copy's earlier output under a kept name.
TEST(SharedDestination, RecoveryNeverActsOnAFolderSwappedInAtADeadRunsName)
{
    if (!isRoot())
        GTEST_SKIP() << "needs root to act as a second user";
    struct Case
    {
        const char *what;
        mode_t mode; // of the backup; 0 for the copy
    };
    const QList<Case> cases = {
        {"A's backup open to others", 0755},
        {"A's backup open to nobody else", 0700},
        {"a copy of the dead run's folder, with its lock file", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SharedFolder shared {gid_t(otherUser)};
        ASSERT_FALSE(shared.path().isEmpty());
        EngineProcess engine;
        ASSERT_EQ(engine.call("convert", shotJob(shared.path()), limitMs)["converted"], 1);
        ASSERT_TRUE(killedAt(shotJob(shared.path()), {"old-output-aside"}));
        const QString dead = theOnePrivateFolder(shared.path());
        ASSERT_FALSE(dead.isEmpty()) << listed(hiddenIn(shared.path()));
        ASSERT_EQ(listed(entriesOf(shared.file(dead))), ".lock, .replaced");
        const QByteArray entry = QFile::encodeName(dead);
        const DestinationHandle dest(shared.path());

        QString swappedIn;
        QString kept; // what is brought into sight, and where
        if (c.mode != 0) {
            swappedIn = shared.file("shot-backup");
            ASSERT_TRUE(QDir().mkpath(swappedIn));
            for (int frame = 1; frame <= 4; ++frame)
                writeFile(swappedIn + QStringLiteral("/shot_%1.tga").arg(frame, 4, 10, QChar(u'0')),
                          "backup frame " + QByteArray::number(frame));
            ASSERT_EQ(::chmod(QFile::encodeName(swappedIn).constData(), c.mode), 0);
            kept = "Orvane (kept)";
        } else {
            swappedIn = shared.file("copy-of-run");
            ASSERT_EQ(QProcess::execute("cp", {"-a", shared.file(dead), swappedIn}), 0);
            engine.call("validate", validateArgs("", shared.path(), {}), limitMs);
            ASSERT_EQ(listed(hiddenIn(shared.path())), "") << "the dead run was not put right";
            ASSERT_EQ(listed(entriesOf(swappedIn)), ".lock, .replaced");
            swappedIn += "/.replaced";
            kept = "shot (kept)";
        }
        const QStringList before = snapshotOf(swappedIn);
        const QByteArray swappedName = QFile::encodeName(QFileInfo(swappedIn).fileName());
        if (c.mode != 0) {
            ASSERT_TRUE(otherUserSwapsIn(dest, entry, "moved-by-b", swappedName.constData()))
                << "the other user's moves did not land";
            ASSERT_EQ(listed(entriesOf(shared.file("moved-by-b"))), ".lock, .replaced");
        } else {
            const QByteArray copyName = "copy-of-run";
            ASSERT_EQ(asOtherUser([&] {
                          return ::renameat(dest.fd(), copyName.constData(), dest.fd(), entry.constData())
                                         == 0
                                     ? 0
                                     : 1;
                      }),
                      0)
                << "the other user's move did not land";
        }
        ASSERT_EQ(snapshotOf(shared.file(c.mode != 0 ? dead : dead + "/.replaced")), before);

        engine.call("validate", validateArgs("", shared.path(), {}), limitMs);
        EXPECT_EQ(snapshotOf(shared.file(kept)), before)
            << "what was swapped in was changed: " << listed(entriesOf(shared.path())) << "\n"
            << checkLogOf(shared.path()).toStdString();
        EXPECT_EQ(listed(hiddenIn(shared.path())), "");
    }
}

// After the check of the names said "shot" was free, another user renames A's backup "shot-v1" (A's own
// folder, 0755, with frames named as shot's, which the other user cannot change inside) to "shot": once
// the row has checked the name (before its private folder is made), or once its output is made. The run
// replaces only what stood at the name when it checked it: the backup is kept whole under "shot (kept)",
// the log says so, and the new output stands at its name.
TEST(SharedDestination, WhatTakesTheOutputsNameDuringARowIsKeptWholeInSight)
{
    if (!isRoot())
        GTEST_SKIP() << "needs root to act as a second user";
    for (const QString step : {"name-checked", "output-made"}) {
        SCOPED_TRACE(step.toStdString());
        SharedFolder shared {gid_t(otherUser)};
        ASSERT_FALSE(shared.path().isEmpty());
        const QString backup = shared.file("shot-v1");
        ASSERT_TRUE(QDir().mkpath(backup));
        for (int frame = 1; frame <= 8; ++frame)
            writeFile(backup + QStringLiteral("/shot_%1.tga").arg(frame, 4, 10, QChar(u'0')),
                      "backup frame " + QByteArray::number(frame));
        ASSERT_EQ(::chmod(QFile::encodeName(backup).constData(), 0755), 0);
        const QStringList before = snapshotOf(backup);
        EngineProcess engine;
        const QJsonObject checked = engine.call("validate", validateArgs("", shared.path(), {}), limitMs);
        ASSERT_EQ(jsonStrings(checked["problems"]).size(), 0);

        EngineProcess held({}, EngineProcess::pausingAt({step}));
        const qint64 run = held.send("convert", stillShotJob(shared.path()));
        ASSERT_EQ(held.waitForPause(), step);
        const DestinationHandle dest(shared.path());
        ASSERT_EQ(
            asOtherUser([&] { return ::renameat(dest.fd(), "shot-v1", dest.fd(), "shot") == 0 ? 0 : 1; }), 0)
            << "the other user's move did not land";
        ASSERT_EQ(snapshotOf(shared.file("shot")), before);
        held.resume();
        ASSERT_TRUE(held.waitForReply(run, limitMs).has_value());

        const QJsonObject row = lastItem(held, 0, "row1");
        EXPECT_EQ(row["status"], "done") << row["message"].toString().toStdString();
        EXPECT_EQ(snapshotOf(shared.file("shot (kept)")), before) << "A's backup was changed";
        EXPECT_EQ(listed(entriesOf(shared.file("shot"))), "shot_0001.tga");
        const QString log = logText(shared.path());
        EXPECT_TRUE(
            log.contains("Something else took the name shot while it was written: it is in shot (kept)."))
            << log.toStdString();
        EXPECT_FALSE(log.contains("Replaced the existing shot")) << log.toStdString();
        EXPECT_EQ(listed(outputsIn(shared.path())), "shot, shot (kept)");
        EXPECT_EQ(listed(hiddenIn(shared.path())), "");
    }
}

// Between the making of a private folder and its opening (the engine held there), another user moves
// it away and puts a folder in its place: A's footage (open to others, or not but holding files), a
// folder of their own, or an empty folder of A's that others may write into. The run never writes into,
// moves or removes that folder; the output takes a private folder made anew and is written. The next
// check of the names brings A's footage into sight whole, and leaves the other user's folder, and the
// empty one of A's that holds nothing to bring into sight, as they are.
TEST(SharedDestination, AFolderSwappedInForANewPrivateFolderIsLeftAloneAndAnotherIsMade)
{
    if (!isRoot())
        GTEST_SKIP() << "needs root to act as a second user";
    struct Case
    {
        const char *what;
        bool others;
        mode_t mode;
        bool empty = false;
    };
    const QList<Case> cases = {
        {"A's footage", false, 0755},
        {"A's footage open to nobody else", false, 0700},
        {"a folder of B's", true, 0700},
        // Empty and A's, as a new private folder is: but others may write into it.
        {"an empty folder of A's open to others", false, 0777, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SharedFolder shared {gid_t(otherUser)};
        ASSERT_FALSE(shared.path().isEmpty());
        const DestinationHandle dest(shared.path());
        if (c.others) {
            ASSERT_EQ(asOtherUser([&] {
                          if (::mkdirat(dest.fd(), "footage", c.mode) != 0)
                              return 1;
                          const int folder = ::openat(dest.fd(), "footage", O_RDONLY | O_DIRECTORY);
                          const int fd = ::openat(folder, "mine.txt", O_WRONLY | O_CREAT | O_EXCL, 0600);
                          return fd >= 0 && ::write(fd, "B's", 3) == 3 ? 0 : 2;
                      }),
                      0);
        } else {
            if (c.empty)
                ASSERT_TRUE(QDir().mkpath(shared.file("footage")));
            else
                makeFootage(shared.file("footage"));
            ASSERT_EQ(::chmod(QFile::encodeName(shared.file("footage")).constData(), c.mode), 0);
        }
        const QStringList before = snapshotOf(shared.file("footage"));

        EngineProcess engine({}, EngineProcess::pausingAt({"work-folder-made"}));
        const qint64 run = engine.send("convert", quickJob(shared.path()));
        ASSERT_EQ(engine.waitForPause(), "work-folder-made");
        const QString made = theOnePrivateFolder(shared.path());
        ASSERT_FALSE(made.isEmpty()) << listed(hiddenIn(shared.path()));
        const QByteArray entry = QFile::encodeName(made);
        ASSERT_TRUE(otherUserSwapsIn(dest, entry, "moved-away", "footage"))
            << "the other user's moves did not land";
        ASSERT_EQ(snapshotOf(shared.file(made)), before);

        engine.resume();
        // The private folder made next is held at the same step.
        ASSERT_EQ(engine.waitForPause(), "work-folder-made");
        engine.resume();
        ASSERT_TRUE(engine.waitForReply(run, limitMs).has_value());
        const QJsonObject row = lastItem(engine, 0, "row1");
        EXPECT_EQ(row["status"], "done") << row["message"].toString().toStdString();
        EXPECT_TRUE(S_ISREG(modeOf(shared.file("1.SWS"))));
        EXPECT_EQ(snapshotOf(shared.file(made)), before) << "the folder swapped in was changed";
        EXPECT_EQ(listed(hiddenIn(shared.path())), made.toStdString());

        engine.call("validate", validateArgs("sws", shared.path(), {"1"}), limitMs);
        if (c.others || c.empty) {
            EXPECT_EQ(snapshotOf(shared.file(made)), before) << "the check of the names changed it";
        } else {
            EXPECT_EQ(listed(hiddenIn(shared.path())), "");
            expectFootage(shared.file("Orvane (kept)"));
        }
    }
}

// Should the name of each private folder made for an output be taken before it is opened, five in a
// row, the row fails and says so; what was put at those names stays as it is, and so does each folder
// the engine made and the other user moved away.
TEST(SharedDestination, ARowWhosePrivateFoldersAreAllTakenFailsAndSaysSo)
{
    if (!isRoot())
        GTEST_SKIP() << "needs root to act as a second user";
    SharedFolder shared {gid_t(otherUser)};
    ASSERT_FALSE(shared.path().isEmpty());
    const DestinationHandle dest(shared.path());
    EngineProcess engine({}, EngineProcess::pausingAt({"work-folder-made"}));
    const qint64 run = engine.send("convert", quickJob(shared.path()));
    QStringList taken;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_EQ(engine.waitForPause(), "work-folder-made");
        QStringList made = hiddenIn(shared.path());
        made.removeIf([&](const QString &name) { return taken.contains(name); });
        ASSERT_EQ(made.size(), 1) << listed(made);
        const QByteArray entry = QFile::encodeName(made.first());
        const QByteArray away = "moved-away-" + QByteArray::number(attempt);
        const int swapped = asOtherUser([&] {
            return ::renameat(dest.fd(), entry.constData(), dest.fd(), away.constData()) == 0
                           && ::mkdirat(dest.fd(), entry.constData(), 0700) == 0
                       ? 0
                       : 1;
        });
        ASSERT_EQ(swapped, 0) << "the other user's moves did not land";
        ASSERT_EQ(ownerOf(shared.file(made.first())), otherUser);
        taken.append(made.first());
        engine.resume();
    }
    ASSERT_TRUE(engine.waitForReply(run, limitMs).has_value());
    const QJsonObject row = lastItem(engine, 0, "row1");
    EXPECT_EQ(row["status"], "error");
    EXPECT_EQ(row["message"].toString(),
              "Could not write 1.SWS: the name of each private folder made for it in " + shared.path()
                  + " was taken");
    taken.sort();
    EXPECT_EQ(listed(hiddenIn(shared.path())), listed(taken));
    for (const QString &name : taken) {
        EXPECT_EQ(ownerOf(shared.file(name)), otherUser) << name.toStdString();
        EXPECT_EQ(listed(entriesOf(shared.file(name))), "") << name.toStdString();
    }
    for (int attempt = 1; attempt <= 5; ++attempt)
        EXPECT_EQ(listed(entriesOf(shared.file(QStringLiteral("moved-away-%1").arg(attempt)))), "");
    EXPECT_FALSE(QFileInfo::exists(shared.file("1.SWS")));
}

} // namespace
