// The engine's process contract, driven through its real standard input and output.
#include "EngineProcess.h"
#include "JobText.h"
#include "TestFolder.h"
#include "TestWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <utility>

namespace {
// A two-argument form of validateArgs with a fixed absolute destination. Overload resolution by
// argument count picks it over the three-argument one in JobText.h.
QJsonObject validateArgs(const QString &mode, const QStringList &values)
{
    QJsonArray entries;
    for (qsizetype i = 0; i < values.size(); ++i)
        entries.append(QJsonObject {{"label", QStringLiteral("row %1").arg(i + 1)}, {"value", values[i]}});
    return QJsonObject {{"mode", mode}, {"dest", "/tmp/nowhere"}, {"entries", entries}};
}

// The temporary folders a process with this id left behind.
QStringList tempFoldersOf(qint64 pid)
{
    // Only directories are listed, and the engine's process id is part of the name pattern.
    // Engines running at the same time therefore do not disturb each other's check.
    return QDir(QDir::tempPath()).entryList({QStringLiteral("orvane-bridge-%1-*").arg(pid)}, QDir::Dirs);
}
} // namespace

// send hands out ids starting from 1, which is why the exact line expected below carries id 1.
TEST(EngineProtocol, PingAnswersOnOneLineWithTheExactEnvelope)
{
    EngineProcess engine;
    const qint64 id = engine.send("ping");
    ASSERT_TRUE(engine.waitForReply(id));
    // Exactly one line must appear: the reply carries no extra output before or after it.
    ASSERT_EQ(engine.rawLines().size(), 1);
    EXPECT_EQ(engine.rawLines().first(), QByteArray(R"({"id":1,"ok":true,"result":{"pong":true}})"));
}

// The junk lines cover invalid JSON, an array, a missing id, a fractional id, a string id, a lone
// carriage return, and an object missing its closing brace. The last one carries id 3 but cannot
// be parsed, so 3 must get no reply either.
TEST(EngineProtocol, BadLinesGetNoReplyAndBadRequestsGetAnErrorWithoutResult)
{
    EngineProcess engine;
    // Lines with no integer id cannot be answered; the engine notes them and goes on.
    for (const QByteArray &junk : {QByteArray("not json"),
                                   QByteArray("[1,2]"),
                                   QByteArray(R"({"cmd":"ping"})"),
                                   QByteArray(R"({"id":1.5,"cmd":"ping","args":{}})"),
                                   QByteArray(R"({"id":"7","cmd":"ping","args":{}})"),
                                   QByteArray("\r"),
                                   QByteArray(R"({"id":3,"cmd":"ping","args":{})")})
        engine.sendRaw(junk);

    struct Case
    {
        const char *line;
        qint64 id;
        const char *error;
    };
    // Each case has a valid integer id, so it earns an error reply. A missing "cmd" is reported as
    // the empty command name.
    const Case cases[] = {
        {R"({"id":101,"cmd":"frobnicate","args":{}})", 101, "Unknown command \"frobnicate\"."},
        {R"({"id":102,"args":{}})", 102, "Unknown command \"\"."},
        {R"({"id":103,"cmd":"validate","args":[]})",
         103,
         "Bad arguments for \"validate\": \"args\" must be an object."},
        {R"({"id":104,"cmd":"validate","args":{"dest":"/tmp","entries":[]}})",
         104,
         "Bad arguments for \"validate\": \"mode\" is missing."},
        {R"({"id":105,"cmd":"estimate","args":{"format":"Kahuna SWS","standard":"1080i50","frames":2.5,"sourceFps":25,"hasKey":true}})",
         105,
         "Bad arguments for \"estimate\": \"frames\" must be a whole number."},
        {R"({"id":106,"cmd":"scan","args":{"paths":"/tmp","current":""}})",
         106,
         "Bad arguments for \"scan\": \"paths\" must be a list of strings."},
        {R"({"id":107,"cmd":"sequences_in","args":{}})",
         107,
         "Bad arguments for \"sequences_in\": \"folder\" is missing."},
    };
    // All the cases are written before any reply is awaited, so the replies are matched by id
    // rather than by position.
    for (const Case &c : cases)
        engine.sendRaw(c.line);
    for (const Case &c : cases) {
        const auto reply = engine.waitForReply(c.id);
        ASSERT_TRUE(reply) << c.line;
        EXPECT_EQ(reply->value("ok"), QJsonValue(false)) << c.line;
        EXPECT_EQ(reply->value("error").toString(), QString::fromUtf8(c.error));
        EXPECT_FALSE(reply->contains("result")) << c.line;
    }

    // A request of any length, written with escaped slashes and a carriage return, is still read.
    const QByteArray longLine
        = R"({"id":200,"cmd":"ping","args":{"pad":")" + QByteArray(2 * 1024 * 1024, 'x') + R"(\/"}})" + "\r";
    engine.sendRaw(longLine);
    const auto pong = engine.waitForReply(200);
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->value("result").toObject().value("pong"), QJsonValue(true));

    // The extra pump gives any late replies to the junk lines time to show up before the counts
    // are checked.
    engine.pump(100);
    EXPECT_EQ(engine.replyCount(1), 0);
    EXPECT_EQ(engine.replyCount(3), 0);
    EXPECT_EQ(engine.replyCount(7), 0);
    EXPECT_TRUE(engine.strayLines().isEmpty());
    // After all the junk, the engine must still be running.
    EXPECT_TRUE(engine.isRunning());
}

// The replies must echo the exact digits of each id. Near 2^63, doubles cannot hold these values
// exactly, so an id must not pass through a double. "4.0" is a whole number, so it is accepted and
// answered as 4.
TEST(EngineProtocol, EveryWholeIdInTheSigned64BitRangeIsAnsweredWithThatId)
{
    EngineProcess engine;
    // Written as the client writes them; the ends of the range are beyond what a double holds exactly.
    const QByteArray ids[] = {"9223372036854775807",
                              "9223372036854775296",
                              "9223372036854775000",
                              "-9223372036854775808",
                              "-9223372036854775807",
                              "0",
                              "4.0"};
    for (const QByteArray &id : ids)
        engine.sendRaw(R"({"id":)" + id + R"(,"cmd":"ping","args":{}})");
    // 2^63 and a fraction are not ids: no reply, and the engine goes on.
    engine.sendRaw(R"({"id":9223372036854775808,"cmd":"ping","args":{}})");
    engine.sendRaw(R"({"id":9.5,"cmd":"ping","args":{}})");
    // This is the first id that send hands out, so the final expected line carries id 1.
    const qint64 last = engine.send("ping");

    // Waiting for the last request and then pumping leaves time for every earlier reply. The
    // expected list is in send order, so the replies must also come back in that order.
    ASSERT_TRUE(engine.waitForReply(last));
    engine.pump(100);
    QList<QByteArray> expected;
    for (const QByteArray &id : ids)
        expected.append(R"({"id":)" + (id == "4.0" ? QByteArray("4") : id)
                        + R"(,"ok":true,"result":{"pong":true}})");
    expected.append(R"({"id":1,"ok":true,"result":{"pong":true}})");
    EXPECT_EQ(engine.rawLines(), expected);
}

// "climb" is a relative path that leads out of the working folder. Each command must refuse it, or
// refuse a relative item path, before making anything there.
TEST(EngineProtocol, RelativePathsAreRefusedAndNothingIsMadeInTheWorkingFolder)
{
    const QString climb = QStringLiteral("../orvane-relative-%1").arg(QCoreApplication::applicationPid());
    EngineProcess engine;
    // Both jobs use a single still row. The first has a relative destination; the second has an
    // absolute destination but a relative item path.
    QJsonObject convert = makeJob("Kahuna SWS", "1080i50", climb + "/out", {{"still", "/tmp/x.png", "1"}});
    QJsonObject relativeItem = makeJob("Kahuna SWS", "1080i50", "/tmp/nowhere", {{"still", "x.png", "1"}});
    struct Case
    {
        const char *cmd;
        QJsonObject args;
        QString error;
    };
    // Every error message names the offending argument and quotes the value exactly as it was
    // sent.
    const Case cases[] = {
        {"convert",
         convert,
         R"(Bad arguments for "convert": "dest" must be an absolute path, not ")" + climb + "/out\"."},
        {"convert",
         relativeItem,
         R"(Bad arguments for "convert": "path" must be an absolute path, not "x.png".)"},
        {"validate",
         QJsonObject {{"mode", "sws"}, {"dest", climb}, {"entries", QJsonArray {}}},
         R"(Bad arguments for "validate": "dest" must be an absolute path, not ")" + climb + "\"."},
        {"scan",
         QJsonObject {{"paths", QJsonArray {"/tmp", "clips/a.mov"}}, {"current", ""}},
         R"(Bad arguments for "scan": "paths" must be an absolute path, not "clips/a.mov".)"},
        {"sequences_in",
         QJsonObject {{"folder", "."}},
         R"(Bad arguments for "sequences_in": "folder" must be an absolute path, not ".".)"},
        {"player_open",
         QJsonObject {{"path", "a.SWS"}},
         R"(Bad arguments for "player_open": "path" must be an absolute path, not "a.SWS".)"},
    };
    for (const Case &c : cases) {
        // request returns the whole reply envelope, so both "ok" and "error" can be read from it.
        const QJsonObject reply = engine.request(c.cmd, c.args);
        EXPECT_EQ(reply.value("ok"), QJsonValue(false)) << c.cmd;
        EXPECT_EQ(reply.value("error").toString(), c.error) << c.cmd;
    }
    // QFileInfo resolves climb against this process's working folder, which the engine also uses
    // unless told otherwise.
    EXPECT_FALSE(QFileInfo::exists(climb));
    QDir(climb).removeRecursively(); // what an engine that took the path would have made
    // An empty destination still means "none chosen yet" to validate.
    const QJsonObject noDest
        = engine.request("validate", {{"mode", "sws"}, {"dest", ""}, {"entries", QJsonArray {}}});
    // An empty destination must pass, while a relative one is refused.
    EXPECT_EQ(noDest.value("ok"), QJsonValue(true));
}

// Asking to cancel when nothing is running is not an error: the reply is an ordinary result with
// "cancelling" false.
TEST(EngineProtocol, CancelWithoutAConversionAnswersFalse)
{
    EngineProcess engine;
    const QJsonObject result = engine.call("cancel");
    EXPECT_EQ(result.value("cancelling"), QJsonValue(false));
}

// In "sony" mode, "WIP" is reported as invalid and both copies of "WIPE" as duplicates. In "sws"
// mode, ".SWS" is appended to the numbers. Because the modes alternate, a reply given to the wrong
// request would show the other mode's names.
TEST(EngineProtocol, PipelinedValidationsAreEachAnsweredOnceWithTheirOwnNames)
{
    EngineProcess engine;
    // Eight identical requests written without waiting.
    QList<qint64> same;
    for (int i = 0; i < 8; ++i)
        same.append(engine.send("validate", validateArgs("sony", {"WIP", "WIPE", "WIPE"})));
    // Then ten alternating between two modes.
    QList<std::pair<qint64, QStringList>> mixed;
    for (int i = 0; i < 10; ++i) {
        if (i % 2 == 0)
            mixed.append({engine.send("validate", validateArgs("sony", {"WIPE", "STNG"})), {"WIPE", "STNG"}});
        else
            mixed.append({engine.send("validate", validateArgs("sws", {"1", "2"})), {"1.SWS", "2.SWS"}});
    }
    for (qint64 id : same) {
        const auto reply = engine.waitForReply(id);
        ASSERT_TRUE(reply);
        EXPECT_EQ(jsonStrings(reply->value("result").toObject().value("codes")),
                  QStringList({"invalid", "duplicate", "duplicate"}));
    }
    // Each reply is looked up by the id it was sent with, so the check does not depend on the
    // order in which replies arrive.
    for (const auto &[id, names] : mixed) {
        const auto reply = engine.waitForReply(id);
        ASSERT_TRUE(reply);
        EXPECT_EQ(jsonStrings(reply->value("result").toObject().value("names")), names);
    }
    engine.pump(100);
    // The 8 + 10 requests took ids 1 to 18 in the order they were sent. Each id must be answered
    // exactly once.
    for (qint64 id = 1; id <= 18; ++id)
        EXPECT_EQ(engine.replyCount(id), 1) << id;
}

// Both requests are written and then the input is closed at once. Each must still get exactly one
// reply before a clean exit.
TEST(EngineProtocol, EndOfInputAnswersWhatWasReadThenExitsCleanly)
{
    EngineProcess engine;
    // The id is taken while the engine runs, because its temporary folders are named after it and
    // are checked after it has exited.
    const qint64 pid = engine.processId();
    const qint64 validation = engine.send("validate", validateArgs("sws", {"1"}));
    const qint64 estimate = engine.send("estimate",
                                        QJsonObject {{"format", "Kahuna SWS"},
                                                     {"standard", "1080i50"},
                                                     {"frames", 2},
                                                     {"sourceFps", 25.0},
                                                     {"hasKey", true}});
    ASSERT_TRUE(engine.closeInputAndWait());
    EXPECT_FALSE(engine.crashed());
    EXPECT_EQ(engine.exitCode(), 0);
    EXPECT_EQ(engine.replyCount(validation), 1);
    EXPECT_EQ(engine.replyCount(estimate), 1);
    // After a clean exit, none of this engine's temporary folders may remain.
    EXPECT_TRUE(tempFoldersOf(pid).isEmpty());
}

// Ending the engine through terminateAndWait must also give exit code 0 and leave no temporary
// folders.
TEST(EngineProtocol, TerminateExitsCleanly)
{
    EngineProcess engine;
    const qint64 pid = engine.processId();
    engine.call("ping");
    ASSERT_TRUE(engine.terminateAndWait());
    EXPECT_FALSE(engine.crashed());
    EXPECT_EQ(engine.exitCode(), 0);
    EXPECT_TRUE(tempFoldersOf(pid).isEmpty());
}

// With tracing on, the two calls must still produce exactly two lines on standard output. All the
// trace text must go to standard error.
TEST(EngineProtocol, TracingWritesOnlyToStandardError)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ORVANE_TRACE", "1");
    EngineProcess engine({}, environment);
    engine.call("ping");
    engine.call("validate", validateArgs("sws", {"1"}));
    ASSERT_TRUE(engine.closeInputAndWait());
    EXPECT_TRUE(engine.standardError().contains("TRACE engine: "));
    EXPECT_TRUE(engine.strayLines().isEmpty());
    EXPECT_EQ(engine.rawLines().size(), 2);
}

// Started with no arguments at all, the engine must write nothing to standard output. Its message
// on standard error must mention the missing "--engine" option, and it must exit with code 2.
TEST(EngineProtocol, StartedWithoutAnEngineFolderItExplainsAndFails)
{
    EngineProcess::ensureApplication();
    QProcess process;
    process.start(EngineProcess::executablePath(), {});
    ASSERT_TRUE(process.waitForFinished(TestWait::hangMs));
    EXPECT_EQ(process.exitCode(), 2);
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    EXPECT_TRUE(process.readAllStandardError().contains("--engine"));
}

TEST(EngineProtocol, AReaderThatGoesAwayEndsTheEngineQuietly)
{
    EngineProcess::ensureApplication();
    // The reader ("true") is gone before the engine answers, and pings keep coming until the engine has
    // ended: its input does not end, so only the broken pipe can end it, however slowly the engine starts.
    // An engine that outlives its reader keeps the pings coming until the hang bound; then they stop,
    // "input closed" says so, and the engine ends by the end of its input. The status line is the only
    // thing on stderr.
    const TestFolder folder;
    // The left part writes a ping every 0.2 s until the "ended" file exists or $SECONDS reaches
    // the hang bound. Its own standard error goes to /dev/null, while "input closed" reaches the
    // test through descriptor 3. The middle part runs the engine, reports its status and touches
    // "ended". The right part, true, exits at once and so closes the engine's output.
    const QString script
        = QStringLiteral("{ while [ ! -e \"%3\" ] && [ $SECONDS -lt %4 ]; do "
                         "printf '%s\\n' '{\"id\":1,\"cmd\":\"ping\",\"args\":{}}'; sleep 0.2; done; "
                         "[ -e \"%3\" ] || echo 'input closed' >&3; } 3>&2 2>/dev/null "
                         "| { \"%1\" --engine \"%2\"; echo \"status $?\" >&2; touch \"%3\"; } | true")
              .arg(EngineProcess::executablePath(), EngineProcess::engineFolder(), folder.file("ended"))
              .arg(TestWait::hangMs / 1000);
    // The script's standard error must be exactly "status 0\n". That rules out both "input closed"
    // and a nonzero status.
    QProcess shell;
    shell.start("bash", {"-c", script});
    // The script bounds itself; this bound only catches an engine that does not end at its input's end.
    ASSERT_TRUE(shell.waitForFinished(2 * TestWait::hangMs));
    EXPECT_EQ(shell.readAllStandardError(), "status 0\n");
}
