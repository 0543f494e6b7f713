// How the engine's process runs the player commands: one after another in arrival order, with the
// frame buffer in the private temporary folder that goes away with the engine.
#include "EngineProcess.h"
#include "TestFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

TEST(EnginePlayer, RequestsRunInArrivalOrderAndTheBufferGoesWithTheEngine)
{
    if (!QFileInfo::exists(testMedia("WIPE_A0003.tga")))
        GTEST_SKIP() << "test media missing: bash scripts/make-testmedia.sh build";
    EngineProcess engine;
    const qint64 pid = engine.processId();

    // Written without waiting: the close must be handled after the frames in front of it.
    const qint64 open
        = engine.send("player_open", QJsonObject {{"path", testMedia("WIPE_A0001.tga")}, {"slots", 4}});
    QList<qint64> frames;
    for (int i = 0; i < 4; ++i)
        frames.append(engine.send("player_frame", QJsonObject {{"index", i}, {"slot", i}}));
    const qint64 close = engine.send("player_close");
    ASSERT_TRUE(engine.waitForReply(close));

    QList<qint64> order;
    for (const QByteArray &line : engine.rawLines())
        order.append(QJsonDocument::fromJson(line).object().value("id").toInteger());
    EXPECT_EQ(order, QList<qint64>({open, frames[0], frames[1], frames[2], frames[3], close}));
    for (qint64 id : order)
        EXPECT_EQ(engine.waitForReply(id)->value("ok"), QJsonValue(true)) << id;

    // A clip left open: its buffer lives in the engine's own folder, removed at the end of input.
    const QString buffer
        = engine.call("player_open", QJsonObject {{"path", testMedia("STING0001.tga")}, {"slots", 2}})
              .value("bufferPath")
              .toString();
    EXPECT_TRUE(QFileInfo(buffer).path().contains(QStringLiteral("orvane-bridge-%1-").arg(pid)));
    EXPECT_TRUE(QFileInfo::exists(buffer));
    ASSERT_TRUE(engine.closeInputAndWait());
    EXPECT_FALSE(QFileInfo::exists(buffer));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(buffer).path()));
}

// An engine killed outright cannot remove its folder: the next engine does, before its first reply,
// while the folders of engines still running stay whole. A private TMPDIR keeps the engines of other
// test programs out of the picture.
TEST(EnginePlayer, AKilledEnginesFolderGoesBeforeTheNextEnginesFirstReplyAndLiveOnesStay)
{
    if (!QFileInfo::exists(testMedia("STING0001.tga")))
        GTEST_SKIP() << "test media missing: bash scripts/make-testmedia.sh build";
    TestFolder temp;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", temp.path());
    const QJsonObject open {{"path", testMedia("STING0001.tga")}, {"slots", 2}};

    EngineProcess live({}, environment);
    const QString liveBuffer = live.call("player_open", open).value("bufferPath").toString();
    ASSERT_TRUE(liveBuffer.startsWith(temp.path() + '/')) << liveBuffer.toStdString();
    QString killedBuffer;
    qint64 killedPid = 0;
    {
        EngineProcess killed({}, environment);
        killedPid = killed.processId();
        killedBuffer = killed.call("player_open", open).value("bufferPath").toString();
        ASSERT_EQ(::kill(pid_t(killedPid), SIGKILL), 0);
        killed.closeInputAndWait();
    }
    ASSERT_TRUE(QFileInfo::exists(killedBuffer));
    // Folders without a lock file, as engines made them before they kept one: the process id in the
    // name tells whether their engine still runs.
    const QString lockless = temp.makeFolder(QStringLiteral("orvane-bridge-%1-AbC123").arg(killedPid));
    temp.zeros(QFileInfo(lockless).fileName() + "/fb-1.rgba", 16);
    const QString running = temp.makeFolder(QStringLiteral("orvane-bridge-%1-AbC123").arg(::getpid()));
    const QString stranger = temp.makeFolder("orvane-bridge-notes");

    EngineProcess fresh({}, environment);
    EXPECT_EQ(fresh.call("ping")["pong"], true);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(killedBuffer).path()));
    EXPECT_FALSE(QFileInfo::exists(lockless));
    EXPECT_TRUE(QFileInfo::exists(running));
    EXPECT_TRUE(QFileInfo::exists(stranger));
    EXPECT_TRUE(QFileInfo::exists(liveBuffer));
    EXPECT_EQ(live.call("player_frame", QJsonObject {{"index", 0}, {"slot", 1}})["slot"], 1);
}

// A TMPDIR the engine cannot use (a folder that is not there, a relative path) leaves it the system's
// /tmp: never a folder made elsewhere (in /, or in the working folder), and the one in /tmp goes with
// the engine.
TEST(EnginePlayer, AnUnusableTmpdirLeavesTheEngineTheSystemsTemporaryFolder)
{
    if (!QFileInfo::exists(testMedia("STING0001.tga")))
        GTEST_SKIP() << "test media missing: bash scripts/make-testmedia.sh build";
    for (const bool relativeExists : {false, true}) {
        TestFolder scratch;
        if (relativeExists) {
            ASSERT_TRUE(QDir(scratch.path()).mkpath("relative/dir"));
        }
        const QStringList before
            = QDir(scratch.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString &tmpdir : {scratch.file("missing"), QStringLiteral("relative/dir")}) {
            SCOPED_TRACE((tmpdir + (relativeExists ? " (relative/dir made)" : "")).toStdString());
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("TMPDIR", tmpdir);
            EngineProcess engine(
                {}, environment, [&](QProcess &process) { process.setWorkingDirectory(scratch.path()); });
            const QString buffer
                = engine.call("player_open", QJsonObject {{"path", testMedia("STING0001.tga")}, {"slots", 2}})
                      .value("bufferPath")
                      .toString();
            EXPECT_TRUE(buffer.startsWith("/tmp/orvane-bridge-")) << buffer.toStdString();
            ASSERT_TRUE(engine.closeInputAndWait());
            EXPECT_FALSE(QFileInfo::exists(QFileInfo(buffer).path()));
            EXPECT_EQ(QDir(scratch.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                      before);
            if (relativeExists) {
                EXPECT_EQ(QDir(scratch.file("relative/dir"))
                              .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                          QStringList());
            }
        }
    }
}

// A named pipe where a dead engine's folder has its lock file blocks whoever opens it for reading: the
// sweep of dead engines' folders passes over it, the engine answers, and the folder stays.
TEST(EnginePlayer, ANamedPipeAtAnEngineFoldersLockNeverHangsAFreshEngine)
{
    TestFolder temp;
    const QString folder = temp.makeFolder("orvane-bridge-1-hhhhhh");
    const QString fifo = folder + "/lock";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", temp.path());
    EngineProcess fresh({}, environment);
    EXPECT_EQ(fresh.request("ping").value("result").toObject().value("pong"), true);
    struct stat st;
    EXPECT_TRUE(::lstat(QFile::encodeName(fifo).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
}
