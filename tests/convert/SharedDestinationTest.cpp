// A destination other people write into too (a team folder), and what earlier or dead runs left in one:
// the engine writes only its own files, never through what another user put at the names it makes, and
// puts right only what runs of its own user left. Through the engine's real protocol; where a second
// local user is needed, that side runs in a child process under uid 65534 (skipped unless root).
#include "ConvertFixtures.h"
#include "EngineProcess.h"
#include "TestFolder.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr uid_t otherUser = 65534; // the second local user, B
constexpr int limitMs = 60000; // how long anything may take before it counts as hung

bool isRoot()
{
    return ::geteuid() == 0;
}

// In a forked child: becomes the other user for good.
bool becomeOtherUser()
{
    return ::setgroups(0, nullptr) == 0 && ::setgid(otherUser) == 0 && ::setuid(otherUser) == 0;
}

// Starts `body` in a forked child, which ends with what `body` returns; returns once the child has
// written to the descriptor it is given (it is ready), -1 when it never did.
pid_t startChild(const std::function<int(int ready)> &body)
{
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        ::_exit(body(ready[1]));
    }
    ::close(ready[1]);
    pollfd wait {ready[0], POLLIN, 0};
    char byte = 0;
    const bool started = pid > 0 && ::poll(&wait, 1, limitMs) == 1 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!started && pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

void signalReady(int ready)
{
    [[maybe_unused]] const ssize_t written = ::write(ready, "r", 1);
    ::close(ready);
}

// The exit status of the child `pid`; -1 when it did not end by itself within the limit (it is killed).
int exitOf(pid_t pid)
{
    int status = 0;
    for (int waited = 0; waited < limitMs; waited += 10) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

// Runs `body` as the other user in a child and gives what it returns (-1 when it could not become that
// user).
int asOtherUser(const std::function<int()> &body)
{
    return exitOf(startChild([&](int ready) {
        signalReady(ready);
        return becomeOtherUser() ? body() : 255;
    }));
}

// Reads the inotify descriptor `watch` until an entry whose name begins with `prefix` is made (at
// most the limit); gives its name, empty when none came.
std::string nextMade(int watch, const char *prefix)
{
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        pollfd wait {watch, POLLIN, 0};
        if (::poll(&wait, 1, limitMs) != 1)
            return {};
        const ssize_t n = ::read(watch, buffer, sizeof buffer);
        if (n <= 0)
            return {};
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            if (event->len > 0 && std::strncmp(event->name, prefix, std::strlen(prefix)) == 0)
                return event->name;
            at += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
}

// A team folder made by the test: everybody may write into it, without the sticky bit; with `group`,
// what is made in it takes that group (set-group-id), as in a folder a team shares. Removed with all in
// it at the end.
class SharedFolder
{
public:
    explicit SharedFolder(gid_t group = gid_t(-1), const QString &in = QDir::tempPath())
    {
        QByteArray pattern = QFile::encodeName(in + QStringLiteral("/orvane-shared-XXXXXX"));
        if (!::mkdtemp(pattern.data()))
            return;
        m_path = QFile::decodeName(pattern);
        if (group != gid_t(-1) && ::chown(pattern.constData(), uid_t(-1), group) == 0)
            ::chmod(pattern.constData(), 02777);
        else
            ::chmod(pattern.constData(), 0777);
    }
    ~SharedFolder()
    {
        std::error_code ignored;
        if (!m_path.isEmpty())
            std::filesystem::remove_all(QFile::encodeName(m_path).toStdString(), ignored);
    }
    SharedFolder(const SharedFolder &) = delete;
    SharedFolder &operator=(const SharedFolder &) = delete;

    QString path() const { return m_path; }
    QString file(const QString &name) const { return m_path + u'/' + name; }

private:
    QString m_path;
};

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// A list as one line, for readable failures.
std::string listed(const QStringList &names)
{
    return names.join(QStringLiteral(", ")).toStdString();
}

// The names the engine keeps hidden while it works (".orvane-…") in `dest`.
QStringList hiddenIn(const QString &dest)
{
    return QDir(dest).entryList({".orvane-*"}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

// Names in `dest` but the run logs.
QStringList outputsIn(const QString &dest)
{
    QStringList names;
    for (const QString &name : entriesOf(dest)) {
        if (!name.startsWith("Orvane_Log_"))
            names.append(name);
    }
    return names;
}

QStringList logsIn(const QString &dest)
{
    return QDir(dest).entryList({"Orvane_Log_*"}, QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Name);
}

QString logText(const QString &dest)
{
    QString text;
    for (const QString &name : logsIn(dest))
        text += QString::fromUtf8(contentOf(dest + u'/' + name));
    return text;
}

bool isSymlink(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

// The last "item" event of `row` among the events from `from` on.
QJsonObject lastItem(const EngineProcess &engine, qsizetype from, const QString &row)
{
    QJsonObject last;
    for (const QJsonObject &event : engine.events().mid(from)) {
        if (event["event"] == "item" && event["id"] == row)
            last = event;
    }
    return last;
}

// Whether the frames in `folder` are exactly <base>_0001.tga … in order, plain files every one.
bool holdsOnlyFrames(const QString &folder, const QString &base)
{
    const QStringList names = entriesOf(folder);
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names[i] != QStringLiteral("%1_%2.tga").arg(base).arg(i + 1, 4, 10, QChar(u'0'))
            || !S_ISREG(modeOf(folder + u'/' + names[i])))
            return false;
    }
    return !names.isEmpty();
}

// One row made of a still: quick.
QJsonObject quickJob(const QString &dest, const QString &number = QStringLiteral("1"))
{
    return makeJob("Kahuna SWS", "720p50", dest, {{"still", ConvertFixtures::path("plain.png"), number}});
}

// A TGA Sequence of the 4-frame clip named "shot".
QJsonObject shotJob(const QString &dest)
{
    return makeJob(
        "TGA Sequence", "720p50", dest, {{"clip", ConvertFixtures::path("keyed.mov"), "", "shot.mov"}});
}

QJsonObject validateArgs(const QString &mode, const QString &dest, const QStringList &values)
{
    QJsonArray entries;
    for (qsizetype i = 0; i < values.size(); ++i)
        entries.append(QJsonObject {{"label", QStringLiteral("row %1").arg(i + 1)}, {"value", values[i]}});
    return QJsonObject {{"mode", mode}, {"dest", dest}, {"entries", entries}};
}

// Another user plants a symbolic link to a file of A's at the hidden name of the output the moment the
// run's lock file shows: the engine never writes through it, whether it then writes its output or
// fails the row. Several rounds, for the race.
TEST(SharedDestination, LinksPlantedAtTheNamesTheEngineMakesAreNeverWrittenThrough)
{
    if (!isRoot())
        GTEST_SKIP() << "needs root to act as a second user";
    TestFolder mine;
    const QByteArray thesisText = "Chapter 1. Nothing but mine.\n";
    const QString thesis = mine.file("thesis.txt");
    writeFile(thesis, thesisText);
    const QByteArray target = QFile::encodeName(thesis);
    EngineProcess engine;
    int planted = 0;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        SharedFolder shared;
        ASSERT_FALSE(shared.path().isEmpty());
        const QByteArray folder = QFile::encodeName(shared.path());
        const pid_t planter = startChild([&](int ready) {
            const int dirFd = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            const int watch = ::inotify_init1(IN_CLOEXEC);
            if (dirFd < 0 || watch < 0 || ::inotify_add_watch(watch, folder.constData(), IN_CREATE) < 0
                || !becomeOtherUser())
                return 3;
            signalReady(ready);
            const std::string lock = nextMade(watch, ".orvane-run-");
            if (lock.empty())
                return 2;
            const std::string link = ".orvane-partial-" + lock.substr(std::strlen(".orvane-run-")) + "-1.SWS";
            return ::symlinkat(target.constData(), dirFd, link.c_str()) == 0 ? 1 : 0;
        });
        ASSERT_GT(planter, 0);
        const qsizetype seen = engine.events().size();
        const QJsonObject reply = engine.request(
            "convert",
            makeJob(
                "Kahuna SWS", "720p50", shared.path(), {{"clip", ConvertFixtures::path("keyed.mov"), "1"}}),
            limitMs);
        ASSERT_EQ(reply["ok"], true);
        planted += exitOf(planter) == 1 ? 1 : 0;

        EXPECT_EQ(contentOf(thesis), thesisText);
        EXPECT_FALSE(isSymlink(shared.file("1.SWS")));
        const QJsonObject row = lastItem(engine, seen, "row1");
        SCOPED_TRACE(row["message"].toString().toStdString());
        if (row["status"] == "done") {
            EXPECT_TRUE(S_ISREG(modeOf(shared.file("1.SWS"))));
        } else {
            EXPECT_EQ(row["status"], "error");
        }
        // Nothing of the engine's stays hidden; a link the other user got in first is the other user's.
        QStringList hidden = hiddenIn(shared.path());
        hidden.removeIf([&](const QString &name) {
            struct stat st;
            return ::lstat(QFile::encodeName(shared.file(name)).constData(), &st) == 0
                   && st.st_uid != ::geteuid();
        });
        EXPECT_EQ(listed(hidden), "");
    }
    std::printf("links planted before the engine wrote: %d of 5 rounds\n", planted);
}

// With the engine's umask letting its group write, a folder output is still nobody else's while it is
// written: another user of that group cannot put links among its frames. Once in place it has the mode
// the umask gives, as has each frame. The team folder hands its group (the other user's) to what is
// made in it.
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

    // What the other user saw, as bits of its exit status.
    enum Seen { sawPartial = 1, openToOthers = 2, linkPlanted = 4 };
    const pid_t planter = startChild([&](int ready) {
        const int dirFd = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int watch = ::inotify_init1(IN_CLOEXEC);
        if (dirFd < 0 || watch < 0 || ::inotify_add_watch(watch, folder.constData(), IN_CREATE) < 0
            || !becomeOtherUser())
            return 64;
        signalReady(ready);
        const std::string partial = nextMade(watch, ".orvane-partial-");
        if (partial.empty())
            return 0;
        int seen = 0;
        struct stat st;
        // Links at the frame names for as long as the hidden folder is there under its name.
        while (::fstatat(dirFd, partial.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            seen |= sawPartial;
            if (st.st_mode & 0077)
                seen |= openToOthers;
            for (int frame = 1; frame <= 16; ++frame) {
                char link[512];
                std::snprintf(link, sizeof link, "%s/shot_%04d.tga", partial.c_str(), frame);
                if (::symlinkat(target.constData(), dirFd, link) == 0)
                    seen |= linkPlanted;
            }
        }
        return seen;
    });
    ASSERT_GT(planter, 0);

    const mode_t before = ::umask(002);
    EngineProcess engine;
    ::umask(before);
    const QJsonObject result = engine.call("convert", shotJob(shared.path()), limitMs);
    const int seen = exitOf(planter);
    ASSERT_GE(seen, 0);
    ASSERT_LT(seen, 64) << "the other user's side could not start";
    EXPECT_EQ(seen & openToOthers, 0) << "the folder being written was open to group or others";
    EXPECT_EQ(seen & linkPlanted, 0) << "the other user put a link among the frames";
    EXPECT_EQ(contentOf(photo), photoBytes);

    EXPECT_EQ(result["converted"], 1);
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

// Makes A's folder "footage" (mode 0755): notes.txt and day1/take1.mov.
void makeFootage(const QString &path)
{
    ASSERT_TRUE(QDir().mkpath(path + "/day1"));
    ::chmod(QFile::encodeName(path).constData(), 0755);
    writeFile(path + "/notes.txt", "Shot list.\n");
    writeFile(path + "/day1/take1.mov", "take one");
}

void expectFootage(const QString &path)
{
    EXPECT_EQ(contentOf(path + "/notes.txt"), "Shot list.\n") << path.toStdString();
    EXPECT_EQ(contentOf(path + "/day1/take1.mov"), "take one") << path.toStdString();
    EXPECT_EQ(listed(entriesOf(path)), "day1, notes.txt") << path.toStdString();
}

// Only a run of the engine's own user is put right: a lock file another user made next to a folder of
// A's moved to the hidden name never makes A's engine move or remove it. One A's own older engine left
// (the name alone, no format line) brings the folder back whole and removes nothing.
TEST(SharedDestination, OnlyWhatRunsOfTheEnginesOwnUserLeftIsPutRight)
{
    if (!isRoot())
        GTEST_SKIP() << "needs root to hand a lock file to a second user";
    const QString tag = "1-aaaaaaaaaaaa";
    const QString aside = ".orvane-replaced-" + tag;
    struct Case
    {
        const char *what;
        bool othersLock;
        QByteArray holds;
        bool nameTaken; // another folder of A's has the name since
    };
    const QList<Case> cases = {
        {"another user's lock naming the folder", true, "TGA Sequence\nfootage", false},
        {"another user's lock naming \".\"", true, ".", false},
        {"an older engine's lock of A's", false, "footage", false},
        {"an older engine's lock of A's, the name taken", false, "footage", true},
    };
    EngineProcess engine;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SharedFolder shared;
        ASSERT_FALSE(shared.path().isEmpty());
        makeFootage(shared.file("footage"));
        ASSERT_TRUE(QDir().rename(shared.file("footage"), shared.file(aside)));
        if (c.nameTaken) {
            ASSERT_TRUE(QDir().mkpath(shared.file("footage")));
            writeFile(shared.file("footage/other.txt"), "other");
        }
        const QString lock = shared.file(".orvane-run-" + tag);
        writeFile(lock, c.holds);
        if (c.othersLock) {
            ASSERT_EQ(::lchown(QFile::encodeName(lock).constData(), otherUser, otherUser), 0);
        }

        engine.call("validate", validateArgs("sws", shared.path(), {"1"}), limitMs);
        const QString afterCheck = entriesOf(shared.path()).join(", ");
        EXPECT_EQ(engine.call("convert", quickJob(shared.path()), limitMs)["converted"], 1);
        if (c.othersLock) {
            expectFootage(shared.file(aside));
            EXPECT_FALSE(QFileInfo::exists(shared.file("footage"))) << afterCheck.toStdString();
        } else if (!c.nameTaken) {
            expectFootage(shared.file("footage"));
            EXPECT_EQ(listed(hiddenIn(shared.path())), "");
        } else {
            EXPECT_EQ(listed(entriesOf(shared.file("footage"))), "other.txt");
            // Nothing of it is removed, wherever it is kept.
            QStringList holding;
            for (const QString &name : entriesOf(shared.path())) {
                if (QFileInfo::exists(shared.file(name + "/notes.txt")))
                    holding.append(name);
            }
            ASSERT_EQ(holding.size(), 1) << entriesOf(shared.path()).join(", ").toStdString();
            expectFootage(shared.file(holding.first()));
        }
    }
}

// A named pipe at a run's lock file name is nobody's run: checks and runs there go on, and it stays.
TEST(SharedDestination, ANamedPipeAtALockFilesNameNeverHangsTheEngine)
{
    TestFolder dest;
    const QString fifo = dest.file(".orvane-run-1-aaaaaaaaaaaa");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EngineProcess engine;
    const QJsonObject checked = engine.request("validate", validateArgs("sws", dest.path(), {"1"}), limitMs);
    EXPECT_EQ(checked["ok"], true) << "no answer to validate";
    const QJsonObject converted = engine.request("convert", quickJob(dest.path()), limitMs);
    EXPECT_EQ(converted["result"].toObject()["converted"], 1) << "no answer to convert";
    EXPECT_TRUE(S_ISFIFO(modeOf(fifo)));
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
// when the new output had already moved in, the old one is gone for good, even once the new one was
// moved away (what is not a frame of it is kept in sight); when it had not, the old one goes back whole.
TEST(SharedDestination, AHalfRemovedOldOutputNeverComesBack)
{
    const QString tag = "4242-00000000000d";
    struct Case
    {
        const char *what;
        QStringList aside; // what is left of the old output
        bool partial; // the new output still under its hidden name
        QStringList left; // in the destination afterwards
        QString keptFolder; // where what is kept is, and what it holds
        QStringList kept;
    };
    const QList<Case> cases = {
        {"frames only", {"shot_0003.tga", "shot_0004.tga"}, false, {}, {}, {}},
        {"frames and a file of the user's",
         {"shot_0003.tga", "shot_0004.tga", "mywork.txt"},
         false,
         {"shot (kept)"},
         "shot (kept)",
         {"mywork.txt"}},
        {"the new output not moved in yet",
         {"shot_0001.tga", "shot_0002.tga", "shot_0003.tga"},
         true,
         {"shot"},
         "shot",
         {"shot_0001.tga", "shot_0002.tga", "shot_0003.tga"}},
    };
    EngineProcess engine;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestFolder dest;
        const QString aside = dest.makeFolder(".orvane-replaced-" + tag);
        for (const QString &name : c.aside)
            writeFile(aside + u'/' + name, "old " + name.toUtf8());
        if (c.partial) {
            const QString partial = dest.makeFolder(".orvane-partial-" + tag + "-shot");
            writeFile(partial + "/shot_0001.tga", "new");
        }
        writeFile(dest.file(".orvane-run-" + tag), "TGA Sequence\nshot");

        engine.call("validate", validateArgs("", dest.path(), {}), limitMs);
        EXPECT_EQ(listed(entriesOf(dest.path())), listed(c.left));
        if (!c.keptFolder.isEmpty()) {
            EXPECT_EQ(listed(entriesOf(dest.file(c.keptFolder))), listed(c.kept));
            for (const QString &name : c.kept)
                EXPECT_EQ(contentOf(dest.file(c.keptFolder + u'/' + name)), "old " + name.toUtf8());
        }
    }
}

// A file someone writes into the old output while the run replaces it is never removed with it: it
// stays in sight ("shot (kept)", which the log names). The writer holds the old folder open from before
// the run and writes the moment the folder no longer has the output's name, a little later each round.
TEST(SharedDestination, AFileWrittenIntoTheOldOutputWhileItIsReplacedIsKept)
{
    EngineProcess engine;
    int written = 0;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        TestFolder dest;
        ASSERT_EQ(engine.call("convert", shotJob(dest.path()), limitMs)["converted"], 1);
        const int frames = int(entriesOf(dest.file("shot")).size());
        const int destFd
            = ::open(QFile::encodeName(dest.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int oldFd
            = ::open(QFile::encodeName(dest.file("shot")).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_TRUE(destFd >= 0 && oldFd >= 0);
        struct stat held;
        ASSERT_EQ(::fstat(oldFd, &held), 0);
        std::atomic<bool> stop {false};
        std::atomic<bool> made {false};
        std::thread writer([&] {
            struct stat named;
            while (!stop.load()) {
                if (::fstatat(destFd, "shot", &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == held.st_ino
                    && named.st_dev == held.st_dev)
                    continue;
                for (int spin = 0; spin < round * 20000; ++spin)
                    std::atomic_signal_fence(std::memory_order_seq_cst);
                const int fd = ::openat(oldFd, "mywork.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                if (fd >= 0) {
                    [[maybe_unused]] const ssize_t n = ::write(fd, "mine", 4);
                    ::close(fd);
                    made = true;
                }
                return;
            }
        });
        const qsizetype seen = engine.events().size();
        const QJsonObject reply = engine.request("convert", shotJob(dest.path()), limitMs);
        stop = true;
        writer.join();
        ::close(oldFd);
        ::close(destFd);
        ASSERT_EQ(reply["ok"], true);
        written += made ? 1 : 0;

        EXPECT_EQ(listed(hiddenIn(dest.path())), "");
        const QJsonObject row = lastItem(engine, seen, "row1");
        if (row["status"] == "done") {
            EXPECT_TRUE(holdsOnlyFrames(dest.file("shot"), "shot"));
            EXPECT_EQ(entriesOf(dest.file("shot")).size(), frames);
            if (made) {
                EXPECT_EQ(contentOf(dest.file("shot (kept)/mywork.txt")), "mine")
                    << entriesOf(dest.path()).join(", ").toStdString();
                EXPECT_TRUE(logText(dest.path()).contains("shot (kept)"));
            }
        } else {
            // It came before the last look at the old output: the row fails and the old one stays.
            EXPECT_TRUE(made);
            EXPECT_TRUE(
                row["message"].toString().startsWith("shot is already there as a folder holding mywork.txt"))
                << row["message"].toString().toStdString();
            EXPECT_EQ(contentOf(dest.file("shot/mywork.txt")), "mine");
        }
    }
    std::printf("written into the old output while it was replaced: %d of 5 rounds\n", written);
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
        while (!rowEnded() && !engine.waitForReply(run, 0) && timer.elapsed() < 10 * limitMs)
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
