// A destination other people write into too (a team folder), and what earlier or dead runs left in one:
// the engine writes only its own files, never through what another user put at the names it makes, and
// puts right only what runs of its own user left. Through the engine's real protocol; where a second
// local user is needed, that side runs in a child process under uid 65534 (skipped unless root). Where
// a race with the other user is tested, the engine is held still at the step the race is about, so that
// the other user's move lands every time.
#include "ConvertFixtures.h"
#include "EngineProcess.h"
#include "SharedDestinationSupport.h"
#include "SharedFolder.h"
#include "TestFolder.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The size of the output a quick row writes into a folder of its own, with nobody else about.
qint64 quickOutputSize()
{
    static const qint64 size = [] {
        TestFolder dest;
        EngineProcess engine;
        engine.call("convert", quickJob(dest.path()), limitMs);
        return QFileInfo(dest.file("1.SWS")).size();
    }();
    return size;
}

// Another user plants a symbolic link at each name the engine makes in the destination, while the
// engine is held at the step where that name is new: at its private folder's, moved away between its
// making and its opening, a link to an empty folder of A's that nobody else can reach (which would pass
// for the private folder if the link were followed) or to a file of A's; at the output's own name, a
// link to that file. The engine never writes through one: it makes another private folder, or replaces
// the link as a link.
TEST(SharedDestination, LinksPlantedAtTheNamesTheEngineMakesAreNeverWrittenThrough)
{
    if (!isRoot())
        GTEST_SKIP() << "needs root to act as a second user";
    TestFolder mine;
    writeFile(mine.file("thesis.txt"), "Chapter 1. Nothing but mine.\n");
    ASSERT_EQ(::chmod(QFile::encodeName(mine.makeFolder("inbox")).constData(), 0700), 0);
    struct Case
    {
        const char *what;
        const char *step;
        bool atOutput; // else at the private folder's name
        QString target;
    };
    const QList<Case> cases = {
        {"A's private empty folder at the private folder's name",
         "work-folder-made",
         false,
         mine.file("inbox")},
        {"A's file at the private folder's name", "work-folder-made", false, mine.file("thesis.txt")},
        {"A's file at the output's name", "output-made", true, mine.file("thesis.txt")},
    };
    const qint64 wholeSize = quickOutputSize();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SharedFolder shared;
        ASSERT_FALSE(shared.path().isEmpty());
        const QStringList before = snapshotOf(mine.path());
        EngineProcess engine({}, EngineProcess::pausingAt({c.step}));
        const qint64 run = engine.send("convert", quickJob(shared.path()));
        ASSERT_EQ(engine.waitForPause().toStdString(), c.step);
        const QString made = theOnePrivateFolder(shared.path());
        ASSERT_FALSE(made.isEmpty()) << listed(hiddenIn(shared.path()));
        const QByteArray privateName = QFile::encodeName(made);
        const QByteArray folder = QFile::encodeName(shared.path());
        const QByteArray target = QFile::encodeName(c.target);
        // The other user reaches the folder through a descriptor opened before it became that user.
        const int dirFd = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int planted = asOtherUser([&] {
            if (c.atOutput)
                return ::symlinkat(target.constData(), dirFd, "1.SWS") == 0 ? 0 : 1;
            return ::renameat(dirFd, privateName.constData(), dirFd, "moved-away") == 0
                           && ::symlinkat(target.constData(), dirFd, privateName.constData()) == 0
                       ? 0
                       : 1;
        });
        ::close(dirFd);
        ASSERT_EQ(planted, 0) << "the other user's link did not land";
        ASSERT_TRUE(isSymlink(shared.file(c.atOutput ? QStringLiteral("1.SWS") : made)));

        engine.resume();
        int pauses = 0;
        const std::optional<QJsonObject> reply = replyGoingOn(engine, run, pauses);
        ASSERT_TRUE(reply.has_value());
        const QJsonObject row = lastItem(engine, 0, "row1");
        EXPECT_EQ(row["status"], "done") << row["message"].toString().toStdString();
        EXPECT_EQ(snapshotOf(mine.path()), before) << "a file or folder of A's was written through the link";
        EXPECT_TRUE(S_ISREG(modeOf(shared.file("1.SWS"))));
        EXPECT_EQ(QFileInfo(shared.file("1.SWS")).size(), wholeSize);
        if (!c.atOutput) {
            // The link is the other user's and stays; the output took a private folder made anew.
            EXPECT_EQ(pauses, 1);
            EXPECT_TRUE(isSymlink(shared.file(made)));
            EXPECT_EQ(listed(entriesOf(shared.file("moved-away"))), "");
            EXPECT_EQ(listed(hiddenIn(shared.path())), made.toStdString());
        } else {
            EXPECT_EQ(listed(hiddenIn(shared.path())), "");
        }
    }
}

// With the engine's umask letting its group write, a folder output is still nobody else's while it is
// written: its private folder is open to nobody else, and another user of that group can neither look
// into it nor put links among the frames. Once in place the output has the mode the umask gives, as has
// each frame. The team folder hands its group (the other user's) to what is made in it. The other user
// starts trying while the engine is held once the output is made, and goes on while the frames are
// written.
TEST(SharedDestination, AFolderOutputIsNobodyElsesWhileItIsWritten)
{
    if (!isRoot())
        GTEST_SKIP() << "needs root to act as a second user";
    TestFolder mine;
    const QByteArray photoBytes("RAW\x01\x02\x03 my photo", 16);
    const QString photo = mine.file("photo.raw");
    writeFile(photo, photoBytes);
    const QByteArray target = QFile::encodeName(photo);
    SharedFolder shared {gid_t(otherUser)};
    ASSERT_FALSE(shared.path().isEmpty());
    const QByteArray folder = QFile::encodeName(shared.path());

    const mode_t before = ::umask(002);
    EngineProcess engine({}, EngineProcess::pausingAt({"output-made"}));
    ::umask(before);
    const qint64 run = engine.send("convert", shotJob(shared.path()));
    ASSERT_EQ(engine.waitForPause(), "output-made");
    const QString made = theOnePrivateFolder(shared.path());
    ASSERT_FALSE(made.isEmpty()) << listed(hiddenIn(shared.path()));
    const QByteArray privateName = QFile::encodeName(made);

    // What the other user saw, as bits of its exit status.
    enum Seen { sawPrivate = 1, openToOthers = 2, lookedInside = 4, linkPlanted = 8 };
    const pid_t planter = startChild([&](int ready) {
        const int dirFd = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0 || !becomeOtherUser())
            return 64;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        int seen = 0;
        struct stat st;
        // For as long as the private folder is there under its name.
        while (::fstatat(dirFd, privateName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
               && std::chrono::steady_clock::now() < deadline) {
            seen |= sawPrivate;
            if (st.st_mode & 0077)
                seen |= openToOthers;
            const int inside = ::openat(dirFd, privateName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (inside >= 0) {
                seen |= lookedInside;
                ::close(inside);
            }
            for (int frame = 1; frame <= 16; ++frame) {
                char link[512];
                std::snprintf(link, sizeof link, "%s/shot/shot_%04d.tga", privateName.constData(), frame);
                if (::symlinkat(target.constData(), dirFd, link) == 0)
                    seen |= linkPlanted;
            }
            for (const char *entry : {"shot_0001.tga", "lock", "shot (2)"}) {
                const QByteArray link = privateName + '/' + entry;
                if (::symlinkat(target.constData(), dirFd, link.constData()) == 0)
                    seen |= linkPlanted;
            }
            if (ready >= 0) {
                signalReady(ready);
                ready = -1;
            }
        }
        if (ready >= 0)
            signalReady(ready);
        return seen;
    });
    ASSERT_GT(planter, 0);
    engine.resume();
    const std::optional<QJsonObject> reply = engine.waitForReply(run, limitMs);
    const int seen = exitOf(planter);
    ASSERT_TRUE(reply.has_value());
    ASSERT_GE(seen, 0);
    ASSERT_LT(seen, 64) << "the other user's side could not start";
    EXPECT_NE(seen & sawPrivate, 0) << "the other user never saw the private folder";
    EXPECT_EQ(seen & openToOthers, 0) << "the folder being written was open to group or others";
    EXPECT_EQ(seen & lookedInside, 0) << "the other user could open the folder being written";
    EXPECT_EQ(seen & linkPlanted, 0) << "the other user put a link among the frames";
    EXPECT_EQ(contentOf(photo), photoBytes);

    EXPECT_EQ((*reply)["result"].toObject()["converted"], 1);
    EXPECT_EQ(modeOf(shared.file("shot")) & 0777, mode_t(0775));
    EXPECT_TRUE(holdsOnlyFrames(shared.file("shot"), "shot"))
        << entriesOf(shared.file("shot")).join(", ").toStdString();
    for (const QString &frame : entriesOf(shared.file("shot")))
        EXPECT_EQ(modeOf(shared.file("shot/" + frame)) & 0777, mode_t(0664)) << frame.toStdString();
    EXPECT_EQ(listed(hiddenIn(shared.path())), "");
}

// The run's log goes into a file of its own: never through a link another user put at its name, never
// added to an earlier log of the same second. Names are planted for the current second and those after.
TEST(SharedDestination, EachRunWritesItsLogIntoAFileOfItsOwn)
{
    static const QRegularExpression logName(
        QStringLiteral("^Orvane_Log_[0-9]{8}-[0-9]{6}(_(0[2-9]|[1-9][0-9]))?\\.txt$"));
    TestFolder mine;
    const QByteArray diaryText = "Dear diary.\n";
    const QString diary = mine.file("diary.txt");
    writeFile(diary, diaryText);
    QStringList planted;
    const QDateTime now = QDateTime::currentDateTime();
    for (int second = -2; second < 300; ++second)
        planted.append(
            QStringLiteral("Orvane_Log_%1.txt").arg(now.addSecs(second).toString("yyyyMMdd-HHmmss")));

    for (const bool links : {true, false}) {
        SCOPED_TRACE(links ? "links to A's diary by another user" : "earlier logs");
        if (links && !isRoot())
            continue;
        SharedFolder shared;
        ASSERT_FALSE(shared.path().isEmpty());
        if (links) {
            QList<QByteArray> paths;
            for (const QString &name : planted)
                paths.append(QFile::encodeName(shared.file(name)));
            const QByteArray target = QFile::encodeName(diary);
            // The other user reaches the folder through a descriptor opened before it became that user.
            const int dirFd = ::open(QFile::encodeName(shared.path()).constData(), O_PATH | O_DIRECTORY);
            ASSERT_EQ(asOtherUser([&] {
                          for (const QString &name : planted) {
                              if (::symlinkat(target.constData(), dirFd, QFile::encodeName(name).constData())
                                  != 0)
                                  return 1;
                          }
                          return 0;
                      }),
                      0);
            ::close(dirFd);
        } else {
            for (const QString &name : planted)
                writeFile(shared.file(name), "An earlier run.\n");
        }

        EngineProcess engine;
        EXPECT_EQ(engine.call("convert", quickJob(shared.path()), limitMs)["converted"], 1);
        EXPECT_EQ(contentOf(diary), diaryText);
        QStringList made;
        for (const QString &name : logsIn(shared.path())) {
            const QString path = shared.file(name);
            if (planted.contains(name)) {
                EXPECT_EQ(isSymlink(path), links) << name.toStdString();
                if (!links) {
                    EXPECT_EQ(contentOf(path), "An earlier run.\n") << name.toStdString();
                }
            } else {
                made.append(name);
            }
        }
        EXPECT_EQ(made.size(), 1) << made.join(", ").toStdString();
        if (made.size() != 1)
            continue;
        EXPECT_TRUE(logName.match(made.first()).hasMatch()) << made.first().toStdString();
        EXPECT_TRUE(S_ISREG(modeOf(shared.file(made.first()))));
        EXPECT_TRUE(contentOf(shared.file(made.first())).contains("Wrote 1.SWS"));
    }

    // Two runs one right after the other (most often within one second): two logs.
    TestFolder dest;
    EngineProcess engine;
    engine.call("convert", quickJob(dest.path(), "1"), limitMs);
    engine.call("convert", quickJob(dest.path(), "2"), limitMs);
    const QStringList logs = logsIn(dest.path());
    ASSERT_EQ(logs.size(), 2) << logs.join(", ").toStdString();
    EXPECT_TRUE(contentOf(dest.file(logs[0])).contains("Wrote ")
                && contentOf(dest.file(logs[1])).contains("Wrote "));
}

// The record a private folder's lock file holds, naming the folder `st` by device and inode.
QByteArray lockRecord(const struct stat &st, const QByteArray &format, const QByteArray &name)
{
    return format + '\n' + name + '\n' + QByteArray::number(qulonglong(st.st_dev)) + ' '
           + QByteArray::number(qulonglong(st.st_ino)) + '\n';
}

// Only a run of the engine's own user is put right: a private folder of A's that it opened without
// following links, that nobody else can reach, and whose lock file names that very folder. Another
// user's folder at a private folder's name, whatever it holds, is never moved or removed by A's engine,
// neither by a check of the names nor by a run. A folder of A's there that is not known so (open to
// others, without a lock, a copy) is never acted on by its lock, whose output name would take a file of
// A's with it: it is brought into sight whole. A dead run's whose lock names no format
// keeps what it moved aside whole, in sight, when its name was taken since.
TEST(SharedDestination, OnlyWhatRunsOfTheEnginesOwnUserLeftIsPutRight)
{
    const QString tag = "1-aaaaaaaaaaaa";
    const QString privateName = ".orvane-work-" + tag;
    struct Case
    {
        const char *what;
        bool needsOtherUser;
        std::function<void(const SharedFolder &)> leave; // what stands at the private folder's name
        bool putRight;
        QString keptAs = {}; // A's footage brought into sight whole
    };
    const QList<Case> cases = {
        {"another user's folder whose lock names it, holding a file of A's",
         true,
         [&](const SharedFolder &shared) {
             writeFile(shared.file("notes.txt"), "Meeting notes.\n");
             const QByteArray entry = QFile::encodeName(privateName);
             const int dirFd
                 = ::open(QFile::encodeName(shared.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
             ASSERT_EQ(asOtherUser([&] {
                           if (::mkdirat(dirFd, entry.constData(), 0700) != 0)
                               return 1;
                           const int fd = ::openat(dirFd, entry.constData(), O_RDONLY | O_DIRECTORY);
                           struct stat st;
                           if (fd < 0 || ::fstat(fd, &st) != 0)
                               return 2;
                           const QByteArray record = lockRecord(st, "TGA Sequence", "notes.txt");
                           const int lock = ::openat(fd, ".lock", O_WRONLY | O_CREAT | O_EXCL, 0600);
                           if (::write(lock, record.constData(), size_t(record.size())) != record.size())
                               return 3;
                           return ::renameat(dirFd, "notes.txt", fd, "notes.txt") == 0 ? 0 : 4;
                       }),
                       0);
             ::close(dirFd);
         },
         false},
        {"A's own folder open to others, renamed to a private name, its lock naming it",
         false,
         [&](const SharedFolder &shared) {
             makeFootage(shared.file("footage"));
             struct stat st;
             ASSERT_EQ(::stat(QFile::encodeName(shared.file("footage")).constData(), &st), 0);
             writeFile(shared.file("footage/.lock"), lockRecord(st, "TGA Sequence", "day1"));
             ASSERT_TRUE(QDir().rename(shared.file("footage"), shared.file(privateName)));
         },
         false,
         "day1 (kept)"},
        {"A's folder open to nobody else at a private name, without a lock",
         false,
         [&](const SharedFolder &shared) {
             makeFootage(shared.file(privateName));
             ::chmod(QFile::encodeName(shared.file(privateName)).constData(), 0700);
         },
         false,
         "Orvane (kept)"},
        {"a copy of a dead run's folder, its lock naming the original",
         false,
         [&](const SharedFolder &shared) {
             const QString original = plantDeadRun(shared.path(), "1-bbbbbbbbbbbb", "TGA Sequence", "day1");
             makeFootage(shared.file(privateName));
             ::chmod(QFile::encodeName(shared.file(privateName)).constData(), 0700);
             ASSERT_TRUE(QFile::copy(original + "/.lock", shared.file(privateName + "/.lock")));
             std::filesystem::remove_all(QFile::encodeName(original).toStdString());
         },
         false,
         "day1 (kept)"},
        {"a dead run's, its output unfinished",
         false,
         [&](const SharedFolder &shared) {
             const QString run = plantDeadRun(shared.path(), tag, "TGA Sequence", "shot");
             ASSERT_TRUE(QDir().mkpath(run + "/shot"));
             writeFile(run + "/shot/shot_0001.tga", "new");
         },
         true},
        {"a dead run's that named no format, the earlier output's name taken since",
         false,
         [&](const SharedFolder &shared) {
             const QString run = plantDeadRun(shared.path(), tag, "?", "footage");
             makeFootage(run + "/.replaced");
             ASSERT_TRUE(QDir().mkpath(shared.file("footage")));
             writeFile(shared.file("footage/other.txt"), "other");
         },
         true},
    };
    EngineProcess engine;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsOtherUser && !isRoot())
            continue;
        SharedFolder shared;
        ASSERT_FALSE(shared.path().isEmpty());
        c.leave(shared);
        const QStringList before = snapshotOf(shared.path());

        engine.call("validate", validateArgs("sws", shared.path(), {"1"}), limitMs);
        const QString afterCheck = entriesOf(shared.path()).join(", ");
        EXPECT_EQ(engine.call("convert", quickJob(shared.path()), limitMs)["converted"], 1);
        if (!c.keptAs.isEmpty()) {
            EXPECT_EQ(listed(hiddenIn(shared.path())), "") << afterCheck.toStdString();
            EXPECT_EQ(contentOf(shared.file(c.keptAs + "/notes.txt")), "Shot list.\n");
            EXPECT_EQ(contentOf(shared.file(c.keptAs + "/day1/take1.mov")), "take one");
            EXPECT_TRUE(checkLogOf(shared.path()).contains("Found " + privateName + ", a private folder "))
                << logText(shared.path()).toStdString();
            continue;
        }
        if (!c.putRight) {
            QStringList after = snapshotOf(shared.path());
            after.removeIf([](const QString &line) {
                return line.startsWith("1.SWS ") || line.startsWith("Orvane_Log_");
            });
            EXPECT_EQ(after, before) << afterCheck.toStdString();
            continue;
        }
        EXPECT_EQ(listed(hiddenIn(shared.path())), "") << afterCheck.toStdString();
        EXPECT_FALSE(QFileInfo::exists(shared.file("shot")));
        if (QFileInfo::exists(shared.file("footage"))) {
            EXPECT_EQ(listed(entriesOf(shared.file("footage"))), "other.txt");
            expectFootage(shared.file("footage (kept)"));
        }
    }
}

// A named pipe is nobody's private folder nor lock file: checks and runs there go on, and it stays a
// pipe, never opened: at a private folder's name as it is; at a lock file's name in a private folder of
// the user's, brought into sight.
TEST(SharedDestination, ANamedPipeAtALockFilesNameNeverHangsTheEngine)
{
    TestFolder dest;
    const QString atFolder = dest.file(".orvane-work-1-aaaaaaaaaaaa");
    ASSERT_EQ(::mkfifo(QFile::encodeName(atFolder).constData(), 0600), 0);
    const QString folder = dest.makeFolder(".orvane-work-1-bbbbbbbbbbbb");
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    const QString atLock = folder + "/.lock";
    ASSERT_EQ(::mkfifo(QFile::encodeName(atLock).constData(), 0600), 0);
    EngineProcess engine;
    const QJsonObject checked = engine.request("validate", validateArgs("sws", dest.path(), {"1"}), limitMs);
    EXPECT_EQ(checked["ok"], true) << "no answer to validate";
    const QJsonObject converted = engine.request("convert", quickJob(dest.path()), limitMs);
    EXPECT_EQ(converted["result"].toObject()["converted"], 1) << "no answer to convert";
    EXPECT_TRUE(S_ISFIFO(modeOf(atFolder)));
    EXPECT_TRUE(S_ISFIFO(modeOf(dest.file("Orvane (kept)"))));
}

// A named pipe or a socket at a file output's name is nothing an output would have written: the check
// of the names says so, the row fails and it stays, and the rest of the batch goes on.
TEST(SharedDestination, ANamedPipeOrSocketAtAnOutputsNameIsNeverReplaced)
{
    struct Case
    {
        QString format;
        QString mode;
        QString number;
        QString name;
        bool socket;
    };
    const QList<Case> cases = {
        {"Kahuna SWS", "sws", "1", "1.SWS", false},
        {"QuickTime MOV", "mov", "x", "x.mov", false},
        {"Kahuna SWS", "sws", "1", "1.SWS", true},
    };
    EngineProcess engine;
    for (const Case &c : cases) {
        const QString kind = c.socket ? "a socket" : "a named pipe";
        SCOPED_TRACE((c.name + " as " + kind).toStdString());
        TestFolder dest;
        const QByteArray at = QFile::encodeName(dest.file(c.name));
        int socketFd = -1;
        if (c.socket) {
            socketFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            ASSERT_LT(size_t(at.size()), sizeof address.sun_path);
            std::memcpy(address.sun_path, at.constData(), size_t(at.size()));
            ASSERT_EQ(::bind(socketFd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
        } else {
            ASSERT_EQ(::mkfifo(at.constData(), 0600), 0);
        }
        const QString message = c.name + " is already there as " + kind;

        const QJsonObject checked
            = engine.call("validate", validateArgs(c.mode, dest.path(), {c.number, "2"}), limitMs);
        QStringList named;
        for (const QString &problem : jsonStrings(checked["problems"])) {
            if (problem.startsWith(message))
                named.append(problem);
        }
        EXPECT_EQ(named.size(), 1) << jsonStrings(checked["problems"]).join(" | ").toStdString();

        const qsizetype seen = engine.events().size();
        const QJsonObject result
            = engine.call("convert",
                          makeJob(c.format,
                                  "720p50",
                                  dest.path(),
                                  {{"still", ConvertFixtures::path("plain.png"), c.number},
                                   {"still", ConvertFixtures::path("plain.png"), "2"}}),
                          limitMs);
        EXPECT_EQ(result["converted"], 1);
        const QJsonObject first = lastItem(engine, seen, "row1");
        EXPECT_EQ(first["status"], "error");
        EXPECT_EQ(first["message"].toString().toStdString(), message.toStdString());
        EXPECT_EQ(lastItem(engine, seen, "row2")["status"], "done");
        const mode_t mode = modeOf(dest.file(c.name));
        EXPECT_TRUE(c.socket ? S_ISSOCK(mode) : S_ISFIFO(mode));
        EXPECT_EQ(listed(hiddenIn(dest.path())), "");
        if (socketFd >= 0)
            ::close(socketFd);
    }
}

// An engine of a user who may not change an earlier output (its folder is read-only) does not replace
// it: the row fails before anything is written and the old frames stay whole. Root may change
// anything, so the engine runs as the other user here.
TEST(SharedDestination, AReadOnlyEarlierOutputIsNotReplaced)
{
    if (!isRoot())
        GTEST_SKIP() << "needs root to run the engine as another user";
    // The engine reaches its files by their paths, so they are where other users can go: the temporary
    // folder, unless that is closed to them.
    const auto reachable = [](const QString &folder) {
        const QByteArray path = QFile::encodeName(folder);
        return asOtherUser([&] { return ::access(path.constData(), X_OK) == 0 ? 0 : 1; }) == 0;
    };
    SharedFolder home(gid_t(-1), reachable(QDir::tempPath()) ? QDir::tempPath() : QStringLiteral("/tmp"));
    ASSERT_FALSE(home.path().isEmpty());
    if (!reachable(home.path()))
        GTEST_SKIP() << "no temporary folder other users can reach";
    const QString dest = home.file("dest");
    const QString temp = home.file("tmp");
    const QString source = home.file("shot.mov");
    ASSERT_TRUE(QDir().mkpath(dest) && QDir().mkpath(temp));
    ASSERT_TRUE(QFile::copy(ConvertFixtures::path("keyed.mov"), source));
    for (const QString &path : {home.path(), dest, temp, source})
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), otherUser, otherUser), 0);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", temp);
    environment.insert("HOME", home.path());
    EngineProcess engine({}, environment, [](QProcess &process) {
        process.setChildProcessModifier([] {
            if (!becomeOtherUser())
                ::_exit(127);
        });
    });
    const QJsonObject job = makeJob("TGA Sequence", "720p50", dest, {{"clip", source, "", "shot.mov"}});
    ASSERT_EQ(engine.call("convert", job, limitMs)["converted"], 1);
    const QString shot = dest + "/shot";
    ASSERT_TRUE(holdsOnlyFrames(shot, "shot"));
    QStringList frames;
    for (const QString &name : entriesOf(shot))
        frames.append(name + ':' + QString::fromLatin1(contentOf(shot + u'/' + name).toBase64()));
    ASSERT_EQ(::chmod(QFile::encodeName(shot).constData(), 0555), 0);

    const qsizetype seen = engine.events().size();
    const QJsonObject result = engine.call("convert", job, limitMs);
    EXPECT_EQ(result["failed"], 1);
    EXPECT_EQ(lastItem(engine, seen, "row1")["message"].toString(),
              "shot is already there as a read-only folder");
    QStringList after;
    for (const QString &name : entriesOf(shot))
        after.append(name + ':' + QString::fromLatin1(contentOf(shot + u'/' + name).toBase64()));
    EXPECT_TRUE(after == frames) << "the old frames changed";
    EXPECT_EQ(listed(hiddenIn(dest)), "");
    EXPECT_FALSE(logText(dest).contains("Replaced"));
}

// What a run killed while it replaced a folder output leaves, put right by the next check of the names:
// once the new output stood at its name, the earlier one never comes back, also when the run had
// already removed some of its frames (what is not a frame of it is kept in sight); before that, the
// earlier one stays whole.
TEST(SharedDestination, AHalfRemovedOldOutputNeverComesBack)
{
    struct Case
    {
        const char *what;
        const char *step;
        bool userFile; // a file of the user's in the earlier output
        QStringList left; // in the destination afterwards
        int frames; // at the output's name: the new output has 1, the earlier 8
    };
    const QList<Case> cases = {
        {"frames only", "output-in-place", false, {"shot"}, 1},
        {"frames and a file of the user's", "output-in-place", true, {"shot", "shot (kept)"}, 1},
        {"the new output not moved in yet", "output-placing", false, {"shot"}, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestFolder dest;
        {
            EngineProcess first;
            ASSERT_EQ(first.call("convert", shotJob(dest.path()), limitMs)["converted"], 1);
        }
        // Two of the earlier frames removed already, as when the run was killed while it removed them.
        const auto removeSome = [&](const QString &) {
            const QString aside = dest.file(theOnePrivateFolder(dest.path()) + "/.replaced");
            if (c.userFile)
                writeFile(aside + "/mywork.txt", "mine");
            return !S_ISDIR(modeOf(aside))
                   || (QFile::remove(aside + "/shot_0001.tga") && QFile::remove(aside + "/shot_0002.tga"));
        };
        ASSERT_TRUE(killedAt(stillShotJob(dest.path()), {c.step}, removeSome));

        EngineProcess engine;
        engine.call("validate", validateArgs("", dest.path(), {}), limitMs);
        EXPECT_EQ(listed(outputsIn(dest.path())), listed(c.left));
        EXPECT_TRUE(holdsOnlyFrames(dest.file("shot"), "shot"));
        EXPECT_EQ(entriesOf(dest.file("shot")).size(), c.frames);
        if (c.userFile) {
            EXPECT_EQ(listed(entriesOf(dest.file("shot (kept)"))), "mywork.txt");
            EXPECT_EQ(contentOf(dest.file("shot (kept)/mywork.txt")), "mine");
        }
        EXPECT_EQ(listed(hiddenIn(dest.path())), "");
    }
}

// A run killed while it wrote an output whose name holds a line break (a name typed or taken from a
// source file may) is put right like any other by the next check of the names.
TEST(SharedDestination, ADeadRunOfAnOutputNamedOverTwoLinesIsPutRight)
{
    TestFolder dest;
    const QJsonObject job = makeJob(
        "QuickTime MOV", "720p50", dest.path(), {{"clip", ConvertFixtures::path("keyed.mov"), "take\none"}});
    {
        EngineProcess doomed({}, EngineProcess::pausingAt({"output-made"}));
        doomed.send("convert", job);
        ASSERT_EQ(doomed.waitForPause(), "output-made");
        ASSERT_FALSE(partialOutputIn(dest.path(), "take\none.mov").isEmpty());
        ASSERT_EQ(::kill(pid_t(doomed.processId()), SIGKILL), 0);
        doomed.closeInputAndWait(limitMs);
    }
    EngineProcess engine;
    engine.call("validate", validateArgs("mov", dest.path(), {"take\none"}), limitMs);
    EXPECT_EQ(listed(hiddenIn(dest.path())), "");
    EXPECT_EQ(listed(outputsIn(dest.path())), "");
}

// A link at a folder output's name is replaced as a link, whatever it leads to: the new folder of
// frames stands at the name, what the link led to is untouched and nothing stays hidden.
TEST(SharedDestination, ALinkAtAFolderOutputsNameIsReplacedAsALink)
{
    TestFolder mine;
    const QString frames = mine.makeFolder("frames");
    for (int frame = 1; frame <= 2; ++frame)
        writeFile(frames + QStringLiteral("/shot_%1.tga").arg(frame, 4, 10, QChar(u'0')), "my frame");
    writeFile(mine.file("notes.txt"), "notes");
    const QStringList before = snapshotOf(mine.path());
    struct Case
    {
        const char *what;
        QString target;
    };
    const QList<Case> cases = {
        {"to a folder of frames", frames},
        {"to a file", mine.file("notes.txt")},
        {"leading nowhere", mine.file("gone")},
    };
    EngineProcess engine;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestFolder dest;
        ASSERT_EQ(::symlink(QFile::encodeName(c.target).constData(),
                            QFile::encodeName(dest.file("shot")).constData()),
                  0);
        const qsizetype seen = engine.events().size();
        EXPECT_EQ(engine.call("convert", shotJob(dest.path()), limitMs)["converted"], 1)
            << lastItem(engine, seen, "row1")["message"].toString().toStdString();
        EXPECT_FALSE(isSymlink(dest.file("shot")));
        EXPECT_TRUE(holdsOnlyFrames(dest.file("shot"), "shot"));
        EXPECT_EQ(snapshotOf(mine.path()), before);
        EXPECT_EQ(listed(outputsIn(dest.path())), "shot");
    }
}

// What an old output held beside its own frames comes back in sight, also when every "(kept)" name up to
// "(kept 99)" is taken (maybe on purpose): then under one with a random part. The log in the destination
// names where: the run's own, or, when a check of the names put a dead run right, one of its own. The
// names taken stay as they were.
TEST(SharedDestination, WhatAnOldOutputHeldBesideItsFramesComesBackInSightWhereTheLogSays)
{
    struct Case
    {
        const char *what;
        bool byRun; // else a check of the names finds a dead run's
        bool keptNamesTaken;
    };
    const QList<Case> cases = {
        {"a check of the names", false, false},
        {"a check of the names, every numbered kept name taken", false, true},
        {"a run, every numbered kept name taken", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestFolder dest;
        QStringList taken;
        for (int n = 1; c.keptNamesTaken && n < 100; ++n) {
            taken.append(n == 1 ? QStringLiteral("shot (kept)") : QStringLiteral("shot (kept %1)").arg(n));
            writeFile(dest.makeFolder(taken.last()) + "/taken.txt", "taken");
        }
        QString heading;
        if (c.byRun) {
            EngineProcess first;
            ASSERT_EQ(first.call("convert", shotJob(dest.path()), limitMs)["converted"], 1);
            EngineProcess engine({}, EngineProcess::pausingAt({"output-in-place"}));
            const qint64 run = engine.send("convert", shotJob(dest.path()));
            ASSERT_EQ(engine.waitForPause(), "output-in-place");
            const QString made = theOnePrivateFolder(dest.path());
            ASSERT_FALSE(made.isEmpty());
            // Written into the old output as if by a program that held it open.
            writeFile(dest.file(made + "/.replaced/mywork.txt"), "mine");
            engine.resume();
            ASSERT_TRUE(engine.waitForReply(run, limitMs).has_value());
            EXPECT_EQ(lastItem(engine, 0, "row1")["status"], "done");
            heading = "Orvane conversion run started";
        } else {
            {
                EngineProcess first;
                ASSERT_EQ(first.call("convert", shotJob(dest.path()), limitMs)["converted"], 1);
            }
            // Killed once the new output stood at its name, the earlier one holding a file of the user's.
            ASSERT_TRUE(killedAt(shotJob(dest.path()), {"output-in-place"}, [&](const QString &) {
                writeFile(dest.file(theOnePrivateFolder(dest.path()) + "/.replaced/mywork.txt"), "mine");
                return true;
            }));
            EngineProcess engine;
            engine.call("validate", validateArgs("", dest.path(), {}), limitMs);
            heading = "Orvane check of the output names";
        }

        static const QRegularExpression keptName(QStringLiteral("^shot \\(kept( [0-9a-f]{12})?\\)$"));
        QStringList kept;
        for (const QString &name : outputsIn(dest.path())) {
            if (!taken.contains(name) && name != "shot")
                kept.append(name);
        }
        ASSERT_EQ(kept.size(), 1) << listed(kept);
        EXPECT_TRUE(keptName.match(kept.first()).hasMatch()) << kept.first().toStdString();
        EXPECT_EQ(kept.first() == "shot (kept)", !c.keptNamesTaken);
        EXPECT_EQ(listed(entriesOf(dest.file(kept.first()))), "mywork.txt");
        EXPECT_EQ(contentOf(dest.file(kept.first() + "/mywork.txt")), "mine");
        // The log that says so: the run's own, or the check's.
        const QString line = "Kept mywork.txt from the earlier shot in " + kept.first() + ".";
        QStringList saying;
        for (const QString &name : logsIn(dest.path())) {
            const QString log = QString::fromUtf8(contentOf(dest.file(name)));
            if (log.contains(line))
                saying.append(log);
        }
        ASSERT_EQ(saying.size(), 1) << logText(dest.path()).toStdString();
        EXPECT_TRUE(saying.first().startsWith(heading)) << saying.first().toStdString();
        EXPECT_EQ(listed(hiddenIn(dest.path())), "");
        for (const QString &name : taken)
            EXPECT_EQ(listed(entriesOf(dest.file(name))), "taken.txt") << name.toStdString();
    }
}

// A file someone writes into the old output while the run replaces it is never removed with it. The
// writer holds the old folder open from before the run and writes while the engine is held: before the
// last look at the old output (moved into the private folder), the row fails and the old output goes
// back with the file; once the new output stands at its name, the file stays in sight ("shot (kept)",
// which the log names).
TEST(SharedDestination, AFileWrittenIntoTheOldOutputWhileItIsReplacedIsKept)
{
    struct Case
    {
        const char *step;
        bool replaced;
    };
    for (const Case &c : {Case {"old-output-aside", false}, Case {"output-in-place", true}}) {
        SCOPED_TRACE(c.step);
        TestFolder dest;
        {
            EngineProcess first;
            ASSERT_EQ(first.call("convert", shotJob(dest.path()), limitMs)["converted"], 1);
        }
        const QStringList frames = entriesOf(dest.file("shot"));
        const int oldFd
            = ::open(QFile::encodeName(dest.file("shot")).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(oldFd, 0);
        EngineProcess engine({}, EngineProcess::pausingAt({c.step}));
        const qint64 run = engine.send("convert", shotJob(dest.path()));
        ASSERT_EQ(engine.waitForPause().toStdString(), c.step);
        const int fd = ::openat(oldFd, "mywork.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "mine", 4), 4);
        ::close(fd);
        ::close(oldFd);
        engine.resume();
        ASSERT_TRUE(engine.waitForReply(run, limitMs).has_value());

        EXPECT_EQ(listed(hiddenIn(dest.path())), "");
        const QJsonObject row = lastItem(engine, 0, "row1");
        if (c.replaced) {
            EXPECT_EQ(row["status"], "done") << row["message"].toString().toStdString();
            EXPECT_TRUE(holdsOnlyFrames(dest.file("shot"), "shot"));
            EXPECT_EQ(entriesOf(dest.file("shot")), frames);
            EXPECT_EQ(listed(entriesOf(dest.file("shot (kept)"))), "mywork.txt");
            EXPECT_EQ(contentOf(dest.file("shot (kept)/mywork.txt")), "mine");
            EXPECT_TRUE(
                logText(dest.path()).contains("Kept mywork.txt from the earlier shot in shot (kept)."))
                << logText(dest.path()).toStdString();
        } else {
            EXPECT_EQ(row["status"], "error");
            EXPECT_EQ(row["message"].toString().toStdString(),
                      "shot is already there as a folder holding mywork.txt, which is not a frame of this "
                      "output");
            QStringList expected = frames;
            expected.append("mywork.txt");
            expected.sort();
            EXPECT_EQ(entriesOf(dest.file("shot")), expected);
            EXPECT_EQ(contentOf(dest.file("shot/mywork.txt")), "mine");
        }
    }
}

// The bytes the process `pid` has written so far (every write, to any file).
qint64 bytesWrittenBy(qint64 pid)
{
    QFile io(QStringLiteral("/proc/%1/io").arg(pid));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// The destination moved away or removed while a row writes: the row fails alike whatever the format
// writes (a file or a folder of frames). A moved one gets the run's log wherever it went, and nothing
// hidden stays there. A removed one is noticed while the row still has most of its frames to write:
// the bytes the engine writes after the removal stay below half the output.
TEST(SharedDestination, ADestinationMovedOrRemovedMidRowFailsTheRowAlikeForEveryFormat)
{
    struct Case
    {
        QString format;
        QString number;
        QString name;
        bool removed;
    };
    const QList<Case> cases = {
        {"TGA Sequence", "", "LONG", false},
        {"K-Frame TGA", "", "LONG", false},
        {"Sony TGA", "LONG", "LONG", false},
        {"Kahuna SWS", "1", "1.SWS", false},
        {"Kahuna SWS", "1", "1.SWS", true},
    };
    const QString clip = ConvertFixtures::longClip();
    for (const Case &c : cases) {
        SCOPED_TRACE((c.format + (c.removed ? " removed" : " moved")).toStdString());
        TestFolder parent;
        const QString dest = parent.makeFolder("show");
        const QString moved = parent.file("show (moved)");
        EngineProcess engine;
        QJsonObject job = makeJob(c.format, "720p50", dest, {{"clip", clip, c.number, "LONG.mov"}});
        job["includeAudio"] = false;
        const qint64 run = engine.send("convert", job);
        // Caught once the row has written something.
        auto started = [&] {
            const QString partial = partialOutputIn(dest, c.name);
            if (partial.isEmpty())
                return false;
            const QFileInfo info(partial);
            return info.isDir() ? QDir(partial).entryList(QDir::Files).size() >= 2 : info.size() >= 512;
        };
        QElapsedTimer timer;
        timer.start();
        while (!started() && timer.elapsed() < limitMs && !engine.waitForReply(run, 0))
            engine.pump(2);
        ASSERT_TRUE(started()) << "the row never started writing";
        const pid_t pid = pid_t(engine.processId());
        qint64 before = bytesWrittenBy(pid);
        if (c.removed) {
            // Removed while the engine is held still, and held a little longer: whenever the engine
            // means to look again, that time has come the moment it goes on, however fast it writes.
            ASSERT_EQ(::kill(pid, SIGSTOP), 0);
            before = bytesWrittenBy(pid);
            std::error_code ignored;
            std::filesystem::remove_all(QFile::encodeName(dest).toStdString(), ignored);
            QThread::msleep(2000);
            ::kill(pid, SIGCONT);
        } else {
            ASSERT_TRUE(QDir().rename(dest, moved));
        }
        const QString message
            = QStringLiteral("Could not move %1 into place: the destination %2 was %3 while it was written")
                  .arg(c.name, dest, c.removed ? "removed" : "moved or renamed");
        // Watched as it happens, so the bytes written until the row fails are those of the running engine.
        auto rowEnded = [&] {
            const QJsonValue status = lastItem(engine, 0, "row1")["status"];
            return status == "error" || status == "done" || status == "cancelled";
        };
        timer.restart();
        while (!rowEnded() && !engine.waitForReply(run, 0) && timer.elapsed() < limitMs)
            engine.pump(2);
        const qint64 after = bytesWrittenBy(engine.processId());
        const std::optional<QJsonObject> reply = engine.waitForReply(run, limitMs);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(lastItem(engine, 0, "row1")["message"].toString().toStdString(), message.toStdString());
        if (c.removed) {
            const qint64 output = 300 * qint64(1280 * 720 * 4) + 512;
            EXPECT_TRUE(before >= 0 && after >= before);
            EXPECT_LT(after - before, output / 2)
                << "the removal was noticed only after " << (after - before) << " more bytes";
        } else {
            EXPECT_EQ(listed(outputsIn(moved)), "");
            EXPECT_EQ(logsIn(moved).size(), 1);
            EXPECT_TRUE(logText(moved).contains(message));
        }
    }
}

// An engine held still while a row writes (stopped, or starved on a busy machine) looks at its
// destination the moment it goes on, once the time to look has come: it looks by the clock, not by
// counting its own wake-ups. The engine is held at its first picture while the destination is moved away
// and for longer than the half second between looks, then at each picture it reads after that: the row
// stops within a few pictures of the 300, where a look that waits for its wake-ups to add up would read
// on for many more.
TEST(SharedDestination, AnEngineHeldStillLooksAtItsDestinationTheMomentItGoesOn)
{
    TestFolder parent;
    const QString dest = parent.makeFolder("show");
    EngineProcess engine({}, EngineProcess::pausingAt({"frame-read"}));
    QJsonObject job
        = makeJob("Kahuna SWS", "720p50", dest, {{"clip", ConvertFixtures::longClip(), "1", "LONG.mov"}});
    job["includeAudio"] = false;
    const qint64 run = engine.send("convert", job);
    ASSERT_EQ(engine.waitForPause(), "frame-read");
    ASSERT_TRUE(QDir().rename(dest, parent.file("show (moved)")));
    // The time to look comes half a second after the row began, while the engine is held.
    QElapsedTimer held;
    held.start();
    while (held.elapsed() < 1000)
        engine.pump(50);
    engine.resume();
    int pictures = 0;
    const std::optional<QJsonObject> reply = replyGoingOn(engine, run, pictures);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(lastItem(engine, 0, "row1")["message"].toString().toStdString(),
              QStringLiteral("Could not move 1.SWS into place: the destination %1 was moved or renamed while "
                             "it was written")
                  .arg(dest)
                  .toStdString());
    EXPECT_LT(pictures, 10) << "the row read " << pictures << " more pictures before it looked";
}

// The thread that looks at the destination while a row writes looks by the clock, not by counting its
// own wake-ups, and its first look is due half a second after the row began, however late it starts: a
// look held up (starved on a busy machine) comes the moment it goes on. That thread alone is held at its
// start while the destination is moved away and for longer than the half second; once it goes on, with
// the row reading one picture every 25 ms, the row stops within a few pictures, where a look counted from
// the thread's own start would let it read on for many more.
TEST(SharedDestination, AWatchHeldUpLooksAtItsDestinationTheMomentItGoesOn)
{
    TestFolder parent;
    const QString dest = parent.makeFolder("show");
    TestFolder pipes;
    EngineProcess engine({}, EngineProcess::holdingAt({"watch-begins", "frame-read"}, pipes.path()));
    QJsonObject job
        = makeJob("Kahuna SWS", "720p50", dest, {{"clip", ConvertFixtures::longClip(), "1", "LONG.mov"}});
    job["includeAudio"] = false;
    const qint64 run = engine.send("convert", job);
    QStringList held = {engine.waitForHold(), engine.waitForHold()};
    held.sort();
    ASSERT_EQ(listed(held), "frame-read, watch-begins");
    ASSERT_TRUE(QDir().rename(dest, parent.file("show (moved)")));
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 1000)
        engine.pump(50);
    ASSERT_TRUE(EngineProcess::letGo(pipes.path(), "watch-begins"));
    int pictures = 0;
    for (bool heldAtAPicture = true; heldAtAPicture;) {
        engine.pump(25);
        ASSERT_TRUE(EngineProcess::letGo(pipes.path(), "frame-read"));
        ++pictures;
        heldAtAPicture = false;
        QElapsedTimer next;
        next.start();
        while (!heldAtAPicture && next.elapsed() < limitMs && engine.isRunning()
               && !engine.waitForReply(run, 0))
            heldAtAPicture = engine.waitForHold(20) == "frame-read";
    }
    ASSERT_TRUE(engine.waitForReply(run, limitMs).has_value());
    EXPECT_EQ(lastItem(engine, 0, "row1")["message"].toString().toStdString(),
              QStringLiteral("Could not move 1.SWS into place: the destination %1 was moved or renamed while "
                             "it was written")
                  .arg(dest)
                  .toStdString());
    EXPECT_LT(pictures, 5) << "the row read " << pictures
                           << " more pictures before the destination was looked at";
}

// An engine killed outright has already written the log of the rows it finished.
TEST(SharedDestination, AKilledRunsLogHoldsTheRowsItFinished)
{
    TestFolder dest;
    QJsonObject job = makeJob("Kahuna SWS",
                              "720p50",
                              dest.path(),
                              {{"still", ConvertFixtures::path("plain.png"), "1"},
                               {"clip", ConvertFixtures::longClip(), "2"},
                               {"clip", ConvertFixtures::longClip(), "3"}});
    job["includeAudio"] = false;
    {
        EngineProcess engine;
        engine.send("convert", job);
        // The second row writing: the first one is done and its line said.
        QElapsedTimer timer;
        timer.start();
        while ((partialOutputIn(dest.path(), "2.SWS").isEmpty()
                || lastItem(engine, 0, "row1")["status"] != "done")
               && timer.elapsed() < limitMs)
            engine.pump(2);
        ASSERT_EQ(lastItem(engine, 0, "row1")["status"].toString().toStdString(), "done");
        ASSERT_EQ(::kill(pid_t(engine.processId()), SIGKILL), 0);
        engine.closeInputAndWait(limitMs);
    }
    const QStringList logs = logsIn(dest.path());
    ASSERT_EQ(logs.size(), 1) << entriesOf(dest.path()).join(", ").toStdString();
    EXPECT_TRUE(logText(dest.path()).contains("Wrote 1.SWS")) << logText(dest.path()).toStdString();
}

// What file managers leave in a folder (their own notes, thumbnails, "._" side files) belongs to the
// folder: an earlier output holding them is replaced like any other, and they go with it.
TEST(SharedDestination, FileManagerLeftoversInAnEarlierOutputGoWithIt)
{
    TestFolder dest;
    EngineProcess engine;
    ASSERT_EQ(engine.call("convert", shotJob(dest.path()), limitMs)["converted"], 1);
    const QStringList frames = entriesOf(dest.file("shot"));
    for (const char *name : {".DS_Store", "._shot_0001.tga", "Thumbs.db", "desktop.ini", ".directory"})
        writeFile(dest.file(QStringLiteral("shot/") + name), "left by a file manager");

    const qsizetype seen = engine.events().size();
    const QJsonObject result = engine.call("convert", shotJob(dest.path()), limitMs);
    EXPECT_EQ(result["converted"], 1);
    EXPECT_EQ(lastItem(engine, seen, "row1")["status"], "done")
        << lastItem(engine, seen, "row1")["message"].toString().toStdString();
    EXPECT_EQ(listed(entriesOf(dest.file("shot"))), listed(frames));
    EXPECT_TRUE(logText(dest.path()).contains("Replaced the existing shot."));
    EXPECT_EQ(listed(hiddenIn(dest.path())), "");
}

} // namespace
