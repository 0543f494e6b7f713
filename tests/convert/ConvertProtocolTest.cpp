// "convert" and "cancel" through the engine's real protocol.
#include "ConvertFixtures.h"
#include "EngineProcess.h"
#include "SharedDestinationSupport.h"
#include "SmallDrive.h"
#include "TestFolder.h"
#include "TestWait.h"
#include "media/MediaSource.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Reads the engine's output until the hidden output `name` in `dest` has been written to; gives its path,
// empty when none appeared before the wait for a hang was over.
QString waitForPartial(EngineProcess &engine, const QString &dest, const QString &name)
{
    QElapsedTimer timer;
    timer.start();
    while (QFileInfo(partialOutputIn(dest, name)).size() < 512 && timer.elapsed() < TestWait::hangMs)
        engine.pump(2);
    return partialOutputIn(dest, name);
}

// Every event is one of the three kinds with the members the window reads, and every "item" names a
// row of the job.
void expectWellFormedEvents(const QList<QJsonObject> &events, const QStringList &rowIds)
{
    for (const QJsonObject &event : events) {
        const QString kind = event["event"].toString();
        if (kind == "log") {
            EXPECT_TRUE(event["line"].isString());
        } else if (kind == "item") {
            EXPECT_TRUE(rowIds.contains(event["id"].toString()))
                << QJsonDocument(event).toJson().toStdString();
            EXPECT_TRUE(event["status"].isString());
            if (event.contains("isFolder"))
                EXPECT_TRUE(event["isFolder"].isBool());
        } else if (kind == "progress") {
            EXPECT_TRUE(event["done"].isDouble());
            EXPECT_TRUE(event["total"].isDouble());
        } else {
            ADD_FAILURE() << "unknown event " << kind.toStdString();
        }
    }
}

TEST(ConvertProtocol, AnswersOtherRequestsDuringARunAndCancelsMidRow)
{
    const QString clip = testMedia("BUG_ANIM.mov");
    if (!QFileInfo::exists(clip))
        GTEST_SKIP() << "make the test media first";
    TestFolder dest;
    EngineProcess engine;
    // 50 frames at 25 fps into 1080p50: 100 frames of 8 MB, long enough to be caught mid-row.
    const qint64 run
        = engine.send("convert",
                      makeJob("TGA Sequence",
                              "1080p50",
                              dest.path(),
                              {{"clip", clip, "", "", "first"}, {"clip", clip, "", "", "second"}}));

    QElapsedTimer timer;
    timer.start();
    auto framesWritten = [&] {
        const QString partial = partialOutputIn(dest.path(), "BUG_ANIM");
        return partial.isEmpty() ? 0 : QDir(partial).entryList(QDir::Files).size();
    };
    while (framesWritten() < 3 && timer.elapsed() < TestWait::hangMs)
        engine.pump(2);
    ASSERT_GE(framesWritten(), 3) << "the row never started writing";
    EXPECT_FALSE(engine.waitForReply(run, 0).has_value());

    // While the row writes, other requests are answered (the run is still going: the cancel below
    // stops it).
    EXPECT_EQ(engine.call("ping")["pong"], true);
    const QJsonObject validation
        = engine.call("validate",
                      {{"mode", "sws"},
                       {"dest", dest.path()},
                       {"entries", QJsonArray {QJsonObject {{"label", "row 1"}, {"value", "1"}}}}});
    EXPECT_EQ(validation["names"].toArray().first(), "1.SWS");
    EXPECT_FALSE(engine.waitForReply(run, 0).has_value());

    EXPECT_EQ(engine.call("cancel")["cancelling"], true);
    EXPECT_EQ(engine.call("cancel")["cancelling"].isBool(), true); // a second cancel is harmless
    const std::optional<QJsonObject> reply = engine.waitForReply(run);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ((*reply)["ok"], true);
    const QJsonObject result = (*reply)["result"].toObject();
    EXPECT_EQ(result["cancelled"], true);
    EXPECT_EQ(result["converted"], 0);
    EXPECT_EQ(engine.replyCount(run), 1);

    // The stopped row says so, the next row never started, and nothing half-written is left.
    expectWellFormedEvents(engine.events(), {"first", "second"});
    QStringList statuses;
    for (const QJsonObject &event : engine.events())
        if (event["event"] == "item")
            statuses.append(event["id"].toString() + ':' + event["status"].toString());
    EXPECT_EQ(statuses, (QStringList {"first:converting", "first:cancelled"}));
    const QStringList left = entriesOf(dest.path());
    ASSERT_EQ(left.size(), 1) << left.join(", ").toStdString();
    EXPECT_TRUE(left.first().startsWith("Orvane_Log_"));
    EXPECT_TRUE(engine.strayLines().isEmpty());

    // Idle again: a cancel finds nothing to stop.
    EXPECT_EQ(engine.call("cancel")["cancelling"], false);
}

TEST(ConvertProtocol, SwsRoundTripWritesScansAndConvertsBackOut)
{
    TestFolder dest;
    EngineProcess engine;
    const QJsonObject written = engine.call(
        "convert",
        makeJob("Kahuna SWS", "1080i50", dest.path(), {{"clip", ConvertFixtures::path("keyed.mov"), "77"}}));
    EXPECT_EQ(
        written,
        (QJsonObject {{"converted", 1}, {"failed", 0}, {"cancelled", false}, {"problems", QJsonArray {}}}));
    expectWellFormedEvents(engine.events(), {"row1"});

    const QString sws = dest.file("77.SWS");
    const QJsonObject scan = engine.call("scan", {{"paths", QJsonArray {sws}}, {"current", ""}});
    EXPECT_EQ(scan["inputType"], "from_sws");
    const QJsonObject item = scan["items"].toArray().first().toObject();
    EXPECT_EQ(item["kind"], "sws");
    EXPECT_EQ(item["frames"], 4);
    EXPECT_EQ(item["hasAudio"], true);

    TestFolder back;
    QJsonObject job = makeJob("QuickTime MOV", "1080i50", back.path(), {});
    job["items"] = QJsonArray {QJsonObject {{"id", item["id"]},
                                            {"kind", "sws"},
                                            {"path", item["path"]},
                                            {"name", item["name"]},
                                            {"number", "Opener"}}};
    job["inputType"] = "from_sws";
    EXPECT_EQ(engine.call("convert", job)["converted"], 1);
    std::unique_ptr<MediaSource> mov = MediaSource::open(back.file("Opener.mov"));
    EXPECT_EQ(mov->info().frames, 4);
    EXPECT_TRUE(mov->info().hasKey);
    EXPECT_TRUE(mov->info().hasAudio);
}

// A run-length 24-bit TGA of one colour: tiny on disk whatever its size.
QString writeFlatTga(const QString &path, int width, int height)
{
    QByteArray file(18, '\0');
    file[2] = 10;
    file[12] = char(width & 0xff);
    file[13] = char(width >> 8);
    file[14] = char(height & 0xff);
    file[15] = char(height >> 8);
    file[16] = 24;
    file[17] = 0x20;
    const QByteArray packet("\xff\x30\x60\x90", 4); // 128 pixels of one colour
    for (int64_t left = int64_t(width) * height; left > 0; left -= 128)
        file.append(packet);
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write(file);
    return path;
}

// The most memory the process has held so far, in bytes.
int64_t peakMemoryOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

QString errorOfRow(const EngineProcess &engine, const QString &row)
{
    for (const QJsonObject &event : engine.events()) {
        if (event["event"] == "item" && event["id"] == row && event["status"] == "error")
            return event["message"].toString();
    }
    return {};
}

TEST(ConvertProtocol, TwoEnginesWritingOneNameIntoOneFolderNeverMixTheirOutputs)
{
    const QString clip = testMedia("BUG_ANIM.mov");
    if (!QFileInfo::exists(clip))
        GTEST_SKIP() << "make the test media first";
    TestFolder dest;
    EngineProcess first;
    EngineProcess second;
    QJsonObject job = makeJob("Kahuna SWS", "1080i50", dest.path(), {{"clip", clip, "1"}});
    job["includeAudio"] = false;
    const qint64 a = first.send("convert", job);
    QElapsedTimer timer;
    timer.start();
    while (partialOutputIn(dest.path(), "1.SWS").isEmpty() && timer.elapsed() < TestWait::hangMs)
        first.pump(2);
    ASSERT_FALSE(partialOutputIn(dest.path(), "1.SWS").isEmpty());
    // A second window starts the same row while the first writes, and is cancelled once the first is
    // done.
    const qint64 b = second.send("convert", job);
    const std::optional<QJsonObject> firstReply = first.waitForReply(a);
    second.call("cancel");
    const std::optional<QJsonObject> secondReply = second.waitForReply(b);
    ASSERT_TRUE(firstReply && secondReply);
    EXPECT_EQ((*firstReply)["result"].toObject()["converted"], 1);

    // Whoever finished last, 1.SWS is a whole clip: the 2 s source at 25 frames per second. Should the
    // second finish before it was cancelled, the first one's output, which took the name while the
    // second was written, stands beside it, whole: "1.SWS (kept)".
    std::unique_ptr<MediaSource> written = MediaSource::open(dest.file("1.SWS"));
    EXPECT_EQ(written->info().frames, 50);
    for (const QString &name : entriesOf(dest.path())) {
        if (name.startsWith("Orvane_Log_"))
            continue;
        EXPECT_TRUE(name == "1.SWS" || name == "1.SWS (kept)") << name.toStdString();
        EXPECT_EQ(QFileInfo(dest.file(name)).size(), 512 + 50 * int64_t(1920 * 1080 * 4));
    }
}

TEST(ConvertProtocol, ARunPutsRightWhatADeadRunLeftButNeverWhatALiveOneHolds)
{
    TestFolder dest;
    // What runs killed while replacing folder outputs leave in their private folders: the lock file
    // naming the output, the old output moved aside and the new one not yet moved out.
    auto leave = [&](const QString &tag, const QString &format, const QString &name) {
        const QString run = plantDeadRun(dest.path(), tag, format, name);
        QDir(run).mkpath(".replaced");
        QFile(run + "/.replaced/old.tga").open(QIODevice::WriteOnly);
        QDir(run).mkpath(name);
        return run;
    };
    leave("4242-00000000000a", "TGA Sequence", "STING"); // nothing took the name since: it goes back
    // The name was written again since: the old output stays whole, visibly.
    leave("4242-00000000000b", "TGA Sequence", "WIPE");
    QDir(dest.path()).mkpath("WIPE");
    QFile(dest.file("WIPE/newer.tga")).open(QIODevice::WriteOnly);
    // A run still at work holds its lock file.
    const QString liveRun = leave("4242-00000000000c", "TGA Sequence", "LIVE");
    QFile live(liveRun + "/.lock");
    ASSERT_TRUE(live.open(QIODevice::ReadOnly));
    ASSERT_EQ(::flock(live.handle(), LOCK_EX | LOCK_NB), 0);

    EngineProcess engine;
    const QJsonObject result = engine.call(
        "convert",
        makeJob("Kahuna SWS", "1080i50", dest.path(), {{"still", ConvertFixtures::path("plain.png"), "3"}}));
    EXPECT_EQ(result["converted"], 1);

    EXPECT_TRUE(QFileInfo::exists(dest.file("STING/old.tga")));
    EXPECT_TRUE(QFileInfo::exists(dest.file("WIPE/newer.tga")));
    EXPECT_FALSE(QFileInfo::exists(dest.file("WIPE/old.tga")));
    EXPECT_TRUE(QFileInfo::exists(dest.file("WIPE (kept)/old.tga")));
    EXPECT_FALSE(QFileInfo::exists(dest.file("LIVE")));
    EXPECT_EQ(entriesOf(liveRun), (QStringList {".lock", ".replaced", "LIVE"}));
    QStringList left;
    for (const QString &name : entriesOf(dest.path())) {
        if (!name.startsWith("Orvane_Log_"))
            left.append(name);
    }
    EXPECT_EQ(left,
              (QStringList {".orvane-work-4242-00000000000c", "3.SWS", "STING", "WIPE", "WIPE (kept)"}));
}

// An engine killed while it writes leaves its whole hidden output behind. The first request of a fresh
// engine that concerns that folder, the check of the names that the window sends at once, removes it
// without a new run; the output another engine is writing there right now (held still meanwhile, so
// that it is surely still at work) is left alone, and a hidden file that no run's lock names is brought
// into sight whole, never removed.
TEST(ConvertProtocol, AFreshEnginesCheckOfTheNamesRemovesWhatAKilledRunLeftAndNothingElse)
{
    const QString clip = testMedia("BUG_ANIM.mov");
    if (!QFileInfo::exists(clip))
        GTEST_SKIP() << "make the test media first";
    TestFolder dest;
    // A folder of the private folders' name that no run's lock file names.
    dest.makeFolder(".orvane-work-77-0123456789ab");
    const QString stranger = dest.zeros(".orvane-work-77-0123456789ab/3.SWS", 16);
    // 100 frames of 8 MB each: long enough to be caught while it writes.
    auto job = [&](const QString &number) {
        QJsonObject job = makeJob("Kahuna SWS", "1080p50", dest.path(), {{"clip", clip, number}});
        job["includeAudio"] = false;
        return job;
    };
    // The private folders that hold a run's lock file.
    auto lockFiles = [&] {
        QStringList runs;
        for (const QString &folder :
             QDir(dest.path()).entryList({".orvane-work-*"}, QDir::Dirs | QDir::Hidden)) {
            if (QFileInfo::exists(dest.file(folder + "/.lock")))
                runs.append(folder);
        }
        return runs;
    };

    EngineProcess live;
    const qint64 liveRun = live.send("convert", job("2"));
    const QString livePartial = waitForPartial(live, dest.path(), "2.SWS");
    ASSERT_FALSE(livePartial.isEmpty()) << "the live run never started writing";
    ASSERT_EQ(::kill(pid_t(live.processId()), SIGSTOP), 0);
    struct Resume
    {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume {pid_t(live.processId())};

    QString killedPartial;
    {
        EngineProcess doomed;
        doomed.send("convert", job("1"));
        killedPartial = waitForPartial(doomed, dest.path(), "1.SWS");
        ASSERT_EQ(::kill(pid_t(doomed.processId()), SIGKILL), 0);
        doomed.closeInputAndWait();
    }
    ASSERT_FALSE(killedPartial.isEmpty()) << "the run never started writing";
    ASSERT_TRUE(QFileInfo::exists(killedPartial)) << "the run ended before it was killed";
    ASSERT_EQ(lockFiles().size(), 2);

    EngineProcess fresh;
    const QJsonObject checked = fresh.call("validate",
                                           {{"mode", "sws"},
                                            {"dest", dest.path()},
                                            {"entries",
                                             QJsonArray {QJsonObject {{"label", "row 1"}, {"value", "1"}},
                                                         QJsonObject {{"label", "row 2"}, {"value", "2"}}}}});
    EXPECT_EQ(jsonStrings(checked["codes"]), QStringList({"", ""}));
    EXPECT_FALSE(QFileInfo::exists(killedPartial));
    EXPECT_TRUE(QFileInfo::exists(livePartial));
    EXPECT_FALSE(QFileInfo::exists(stranger));
    EXPECT_EQ(QFile(dest.file("3.SWS (kept)")).size(), 16);
    const QStringList locks = lockFiles();
    ASSERT_EQ(locks.size(), 1);
    EXPECT_TRUE(livePartial.contains(locks.first())) << locks.first().toStdString();

    // The live run goes on as if nothing happened; stopped, it takes its own output away.
    ::kill(resume.pid, SIGCONT);
    EXPECT_EQ(live.call("cancel")["cancelling"], true);
    const std::optional<QJsonObject> reply = live.waitForReply(liveRun);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ((*reply)["result"].toObject()["cancelled"], true);
    QStringList left;
    for (const QString &name : entriesOf(dest.path())) {
        if (!name.startsWith("Orvane_Log_"))
            left.append(name);
    }
    EXPECT_EQ(left, QStringList({"3.SWS (kept)"}));
}

// The "item" events of one row among `events`, in order.
QList<QJsonObject> itemsOfRow(const QList<QJsonObject> &events, const QString &row)
{
    QList<QJsonObject> items;
    for (const QJsonObject &event : events) {
        if (event["event"] == "item" && event["id"] == row)
            items.append(event);
    }
    return items;
}

QString runLogText(const QString &dest)
{
    QString text;
    for (const QString &name : QDir(dest).entryList({"Orvane_Log_*.txt"}, QDir::Files)) {
        QFile log(dest + '/' + name);
        log.open(QIODevice::ReadOnly);
        text += QString::fromUtf8(log.readAll());
    }
    return text;
}

// An output takes the place only of what it would have written itself (an earlier output of its
// name); what else stands there fails the row before anything is written, and the batch goes on.
TEST(ConvertProtocol, AnOutputReplacesOnlyWhatItWouldHaveWrittenItself)
{
    struct Case
    {
        QString format;
        QString number;
        QString taken; // the output's name, already there
        bool folder; // a folder holding `holds` ("x/" a folder), else a file
        QStringList holds;
        QString message; // the row's error; empty when the output replaces it
    };
    const QList<Case> cases = {
        {"TGA Sequence",
         "",
         "plain",
         true,
         {"my_notes.txt"},
         "plain is already there as a folder holding my_notes.txt, which is not a frame of this output"},
        // Frames as another format names them are not this output's.
        {"TGA Sequence",
         "",
         "plain",
         true,
         {"plain_00001.tga"},
         "plain is already there as a folder holding plain_00001.tga, which is not a frame of this output"},
        {"Sony TGA",
         "WIPE",
         "WIPE",
         true,
         {"WIPE0001.tga", "notes/", "c.txt", "a.txt", "B.txt"},
         "WIPE is already there as a folder holding a.txt, B.txt, c.txt and 1 more, which are not frames "
         "of this output"},
        {"Sony TGA", "WIPE", "WIPE", false, {}, "WIPE is already there as a file"},
        {"Kahuna SWS",
         "1",
         "1.SWS",
         true,
         {"my_notes.txt"},
         "1.SWS is already there as a folder holding my_notes.txt"},
        {"Kahuna SWS", "1", "1.SWS", true, {}, "1.SWS is already there as an empty folder"},
        {"QuickTime MOV",
         "",
         "plain.mov",
         true,
         {"take2/"},
         "plain.mov is already there as a folder holding take2/"},
        // An earlier output of more frames, and an empty folder: replaced whole.
        {"K-Frame TGA", "", "plain", true, {"plain_00001.tga", "plain_00002.tga"}, ""},
        {"Sony TGA", "WIPE", "WIPE", true, {}, ""},
    };
    EngineProcess engine;
    for (const Case &c : cases) {
        SCOPED_TRACE(
            (c.format + " over " + c.taken + (c.folder ? "/ " : " ") + c.holds.join(' ')).toStdString());
        TestFolder dest;
        const QString taken = dest.file(c.taken);
        if (c.folder) {
            ASSERT_TRUE(QDir().mkpath(taken));
            for (const QString &entry : c.holds) {
                if (entry.endsWith('/'))
                    ASSERT_TRUE(QDir(taken).mkpath(entry + "kept.txt"));
                else
                    dest.zeros(c.taken + '/' + entry, 3);
            }
        } else {
            dest.zeros(c.taken, 3);
        }
        const QStringList before = c.folder ? entriesOf(taken) : QStringList();
        // A second row beside it, written whatever becomes of the first.
        const QString otherNumber = c.format == "Sony TGA" ? "OKAY" : c.format == "Kahuna SWS" ? "9" : "";
        const qsizetype seen = engine.events().size();
        const QJsonObject result
            = engine.call("convert",
                          makeJob(c.format,
                                  "720p50",
                                  dest.path(),
                                  {{"still", ConvertFixtures::path("plain.png"), c.number},
                                   {"clip", ConvertFixtures::path("keyed.mov"), otherNumber}}));
        const QList<QJsonObject> events = engine.events().mid(seen);
        const QJsonObject first = itemsOfRow(events, "row1").last();
        EXPECT_EQ(itemsOfRow(events, "row2").last()["status"], "done");
        if (!c.message.isEmpty()) {
            EXPECT_EQ(result["failed"], 1);
            EXPECT_EQ(first["status"], "error");
            EXPECT_EQ(first["message"].toString(), c.message);
            EXPECT_TRUE(jsonStrings(result["problems"])
                            .contains(QStringLiteral("Could not convert plain.png: %1.").arg(c.message)));
            EXPECT_EQ(QFileInfo(taken).isDir(), c.folder);
            if (c.folder) {
                EXPECT_EQ(entriesOf(taken), before);
            }
            EXPECT_FALSE(runLogText(dest.path()).contains("Replaced the existing"));
        } else {
            EXPECT_EQ(result["converted"], 2);
            EXPECT_EQ(first["status"], "done");
            EXPECT_EQ(entriesOf(taken).size(), 1) << entriesOf(taken).join(", ").toStdString();
            EXPECT_TRUE(runLogText(dest.path()).contains("Replaced the existing " + c.taken + "."));
        }
        for (const QString &name : entriesOf(dest.path()))
            EXPECT_FALSE(name.startsWith('.')) << name.toStdString();
    }
}

// The destination moved away while a row writes: the row fails, and its hidden output and lock file go
// from the folder wherever it went, whether the row ran to its end or was stopped.
TEST(ConvertProtocol, ADestinationRenamedDuringARunKeepsNothingHiddenWhereverItWent)
{
    const QString clip = testMedia("BUG_ANIM.mov");
    if (!QFileInfo::exists(clip))
        GTEST_SKIP() << "make the test media first";
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "run to its end");
        TestFolder parent;
        const QString dest = parent.makeFolder("show");
        const QString moved = parent.file("show (moved)");
        EngineProcess engine;
        QJsonObject job = makeJob("Kahuna SWS", "1080i50", dest, {{"clip", clip, "1"}, {"clip", clip, "2"}});
        job["includeAudio"] = false;
        const qint64 run = engine.send("convert", job);
        ASSERT_FALSE(waitForPartial(engine, dest, "1.SWS").isEmpty()) << "the row never started writing";
        ASSERT_TRUE(QDir().rename(dest, moved));
        if (cancel)
            engine.call("cancel");
        const std::optional<QJsonObject> reply = engine.waitForReply(run);
        ASSERT_TRUE(reply.has_value());
        const QJsonObject result = (*reply)["result"].toObject();
        EXPECT_EQ(result["converted"], 0);
        if (!cancel) {
            EXPECT_EQ(
                itemsOfRow(engine.events(), "row1").last()["message"],
                QStringLiteral("Could not move 1.SWS into place: the destination %1 was moved or renamed "
                               "while it was written")
                    .arg(dest));
        }
        // Only the run's log went along, with what the run did.
        const QStringList left = entriesOf(moved);
        ASSERT_EQ(left.size(), 1) << left.join(", ").toStdString();
        EXPECT_TRUE(left.first().startsWith("Orvane_Log_")) << left.first().toStdString();
        EXPECT_FALSE(QFileInfo::exists(dest));
    }
}

// An engine told to stop (SIGTERM) while it replaces an output, at each step of making it and moving it
// into place, leaves nothing hidden once it has gone, and the name holds a whole output: the way out
// never finds an output half made or half moved. Also at the step where a run that failed puts the
// earlier output back (a folder output that a file was written into while it was replaced): that one is
// back, whole. Where the drive can exchange two names and where it cannot.
TEST(ConvertProtocol, AnEngineStoppedWhileItMakesOrPlacesAnOutputLeavesNothingHidden)
{
    struct Case
    {
        QStringList steps; // held at each; stopped at the last
        bool folder = false; // else a file output
    };
    QList<Case> cases;
    for (const QString step : {"name-checked",
                               "work-folder-made",
                               "output-made",
                               "output-placing",
                               "old-output-aside",
                               "output-in-place"})
        cases.append({{step}});
    cases.append({{"old-output-aside", "rolling-back"}, true});
    for (const bool exchange : {true, false}) {
        for (const Case &c : cases) {
            SCOPED_TRACE((c.steps.join(", ") + (exchange ? "" : ", without exchange")).toStdString());
            TestFolder dest;
            const QString name = c.folder ? "shot" : "1.SWS";
            const QJsonObject job = c.folder ? shotJob(dest.path()) : quickJob(dest.path());
            EngineProcess().call("convert", job);
            const QStringList whole = snapshotOf(dest.file(name));
            const qint64 wholeSize = QFileInfo(dest.file(name)).size();
            const int oldFd = ::open(QFile::encodeName(dest.file(name)).constData(), O_RDONLY | O_CLOEXEC);

            EngineProcess engine(
                {}, EngineProcess::pausingAt(c.steps), exchange ? nullptr : withoutExchange());
            engine.send("convert", job);
            for (const QString &step : c.steps) {
                ASSERT_EQ(engine.waitForPause().toStdString(), step.toStdString());
                if (step == c.steps.last())
                    break;
                // Written as if by a program that held the earlier output open.
                const int fd = ::openat(oldFd, "mywork.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                ASSERT_EQ(::write(fd, "mine", 4), 4);
                ::close(fd);
                engine.resume();
            }
            ::close(oldFd);
            ASSERT_EQ(::kill(pid_t(engine.processId()), SIGTERM), 0);
            engine.resume();
            ASSERT_TRUE(engine.closeInputAndWait());

            EXPECT_EQ(listed(outputsIn(dest.path())), name.toStdString());
            EXPECT_EQ(listed(hiddenIn(dest.path())), "");
            if (c.folder) {
                EXPECT_EQ(contentOf(dest.file(name + "/mywork.txt")), "mine");
                QStringList frames = snapshotOf(dest.file(name));
                frames.removeIf([](const QString &line) { return line.startsWith("mywork.txt "); });
                EXPECT_EQ(frames, whole);
            } else {
                EXPECT_EQ(QFileInfo(dest.file(name)).size(), wholeSize);
            }
        }
    }
}

TEST(ConvertProtocol, AStillTakesTheMemoryOfOneFrameAndPicturesNoOutputCanUseAreRefused)
{
    TestFolder source;
    TestFolder dest;
    const int64_t pictureBytes = int64_t(6000) * 6000 * 4;
    const QString big = writeFlatTga(source.file("poster.tga"), 6000, 6000);
    const QString huge = writeFlatTga(source.file("huge.tga"), 30000, 30000);
    EngineProcess engine;
    const QJsonObject written
        = engine.call("convert", makeJob("Kahuna SWS", "1080i50", dest.path(), {{"still", big, "1"}}));
    EXPECT_EQ(written["converted"], 1);
    // The source picture, the output picture and the engine itself; not a pool of pictures per core.
    EXPECT_LT(peakMemoryOf(engine.processId()), 2 * pictureBytes);

    const QJsonObject refused
        = engine.call("convert", makeJob("Kahuna SWS", "1080i50", dest.path(), {{"still", huge, "2"}}));
    EXPECT_EQ(refused["failed"], 1);
    EXPECT_EQ(
        errorOfRow(engine, "row1"),
        "huge.tga is 30000×30000 pixels; this engine takes pictures of up to 16384 pixels on a side and "
        "8192×8192 in all");
    EXPECT_EQ(
        engine.request("player_open", {{"path", huge}}).value("error").toString(),
        "huge.tga is 30000×30000 pixels; this engine takes pictures of up to 16384 pixels on a side and "
        "8192×8192 in all.");
}

// Every name a run's log may take in the seconds around the run is already taken, as by 99 runs in each
// of those seconds: the run's log still gets a name of its own, which sorts after the names of its
// second and before those of the next.
TEST(ConvertProtocol, ARunWritesItsLogWhenTheNinetyNineNamesOfItsSecondAreTaken)
{
    TestFolder dest;
    const QJsonObject job = makeJob(
        "QuickTime MOV", "1080p25", dest.path(), {{"clip", ConvertFixtures::path("keyed.mov"), ""}});
    EngineProcess engine;
    // From the second before until a minute after the names are in place, however long that takes.
    QStringList planted;
    for (QDateTime second = QDateTime::currentDateTime().addSecs(-1);
         second < QDateTime::currentDateTime().addSecs(60);
         second = second.addSecs(1)) {
        const QString stamp = second.toString("yyyyMMdd-HHmmss");
        for (int n = 1; n < 100; ++n) {
            planted.append(
                n == 1 ? QStringLiteral("Orvane_Log_%1.txt").arg(stamp)
                       : QStringLiteral("Orvane_Log_%1_%2.txt").arg(stamp).arg(n, 2, 10, QChar(u'0')));
            QFile earlier(dest.file(planted.last()));
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        }
    }

    const QJsonObject result = engine.call("convert", job);
    EXPECT_EQ(result["converted"], 1);
    EXPECT_EQ(result["problems"].toArray(), QJsonArray {});
    QStringList logs = QDir(dest.path()).entryList({"Orvane_Log_*"}, QDir::Files);
    std::sort(logs.begin(), logs.end());
    QStringList written = logs;
    written.removeIf([&](const QString &name) { return planted.contains(name); });
    ASSERT_EQ(written.size(), 1) << written.join(", ").toStdString();
    const QString log = written.first();
    const QString stamp = log.mid(11, 15);
    EXPECT_EQ(log, QStringLiteral("Orvane_Log_%1_99_100.txt").arg(stamp));
    const qsizetype at = logs.indexOf(log);
    ASSERT_GT(at, 0);
    EXPECT_EQ(logs[at - 1], QStringLiteral("Orvane_Log_%1_99.txt").arg(stamp));
    if (at + 1 < logs.size())
        EXPECT_FALSE(logs[at + 1].contains(stamp)) << logs[at + 1].toStdString();
    QFile file(dest.file(log));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("Orvane conversion run started")) << log.toStdString();
}

// A MOV that fills its destination near its end says that the destination is full, whichever of its
// writes (pictures, sound, the index at the end) met the full disk first; nothing of it is left.
TEST(ConvertProtocol, AMovThatFillsTheDiskSaysTheDestinationIsFull)
{
    TestFolder folder;
    const QString clip = folder.file("tone.mov");
    ASSERT_EQ(ConvertFixtures::ffmpeg({"-f",
                                       "lavfi",
                                       "-i",
                                       "testsrc2=s=320x180:r=25:d=2",
                                       "-f",
                                       "lavfi",
                                       "-i",
                                       "sine=frequency=440:sample_rate=48000:duration=2",
                                       "-c:v",
                                       "mjpeg",
                                       "-c:a",
                                       "pcm_s16le",
                                       clip}),
              QString());
    EngineProcess engine;
    const QJsonObject job
        = makeJob("QuickTime MOV", "1080p25", folder.path(), {{"clip", clip, "", "tone.mov"}});
    const QString dest = folder.file("full");
    ASSERT_TRUE(QDir().mkpath(dest));
    QJsonObject measured = job;
    measured["dest"] = dest;
    ASSERT_EQ(engine.call("convert", measured)["converted"], 1);
    const qint64 size = QFileInfo(dest + "/tone.mov").size();
    ASSERT_GT(size, 200000);

    // Room for nine tenths of it, and a page for the run's log, which is made first.
    const QString small = folder.file("small");
    ASSERT_TRUE(QDir().mkpath(small));
    const SmallDrive drive(small, (size * 9 / 10 / 4096 + 1) * 4096);
    if (!drive.skipReason().isEmpty())
        GTEST_SKIP() << drive.skipReason().toStdString();

    QJsonObject filling = job;
    filling["dest"] = small;
    const qsizetype from = engine.events().size();
    EXPECT_EQ(engine.call("convert", filling)["failed"], 1);
    QString message;
    for (const QJsonObject &event : engine.events().mid(from)) {
        if (event["event"] == "item" && event["status"] == "error")
            message = event["message"].toString();
    }
    EXPECT_EQ(message.toStdString(),
              QStringLiteral("Could not write tone.mov: the destination is full (%1)")
                  .arg(QString::fromLocal8Bit(std::strerror(ENOSPC)))
                  .toStdString());
    QStringList left = entriesOf(small);
    left.removeIf([](const QString &name) { return name.startsWith("Orvane_Log_"); });
    EXPECT_EQ(left, QStringList {});
}

} // namespace

// A QuickTime MOV name the destination's drive cannot hold (63 and 64 characters of four bytes each, 256
// and 260 bytes with ".mov"; 255 is the most) is refused by the check of the names with the very reason
// the run's row fails with, naming the row; a name that fits passes both.
TEST(ConvertProtocol, TheCheckOfTheNamesRefusesANameTooLongForTheDriveAsTheRunDoes)
{
    TestFolder dest;
    const QString character = QString::fromUcs4(U"\U00020000", 1);
    const QStringList typed = {character.repeated(63), character.repeated(64), character.repeated(62)};
    ASSERT_EQ(QFile::encodeName(typed[0] + ".mov").size(), 256);
    EngineProcess engine;
    const QJsonObject checked = engine.call("validate", validateArgs("mov", dest.path(), typed), limitMs);
    QList<JobRow> rows;
    for (const QString &text : typed)
        rows.append({"still", ConvertFixtures::path("plain.png"), text});
    const QJsonObject result
        = engine.call("convert", makeJob("QuickTime MOV", "720p50", dest.path(), rows), limitMs);
    EXPECT_EQ(result["converted"], 1);
    QStringList expected;
    for (qsizetype i = 0; i < 2; ++i) {
        const QJsonObject row = lastItem(engine, 0, QStringLiteral("row%1").arg(i + 1));
        EXPECT_EQ(row["status"], "error");
        expected.append(QStringLiteral("%1 — row %2:\nrow %2: “%3”")
                            .arg(row["message"].toString())
                            .arg(i + 1)
                            .arg(typed[i]));
    }
    EXPECT_EQ(lastItem(engine, 0, "row3")["status"], "done");
    EXPECT_EQ(jsonStrings(checked["problems"]).join(" | ").toStdString(), expected.join(" | ").toStdString());
}
