/*
 * Drives Engine against the fake engine of a FakeTree, which echoes each request with the pid of
 * the child that read it, or plays a script of reads, replies, sleeps and exits. The tests pin
 * down how replies pair with requests by id, when one child is kept and when a fresh one starts,
 * and which failure each kind of breakdown gives. They also cover whether a written request moves
 * on to a fresh child, how stop and destruction end a child, and how events reach the handler. The
 * helpers pull the echoed request id and pid out of a reply line.
 */
#include "ClientTestSupport.h"
#include "Orvane/engine/EngineError.h"
#include "Orvane/engine/PlatformError.h"
#include "TestWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <thread>

namespace {

// The description of EngineError::closed, as EngineErrorTest shows; the failure every request gets
// when its child goes away.
const QString stopped = QStringLiteral("The engine stopped unexpectedly.");

// The "result" object of any reply line; empty when it is missing.
QJsonObject resultOf(const QByteArray &line)
{
    return QJsonDocument::fromJson(line).object().value(QLatin1String("result")).toObject();
}

// The id the client gave the request, as the fake engine echoes it back; 0 when it is absent.
qint64 requestId(const QByteArray &echoLine)
{
    return echoOf(echoLine).value(QLatin1String("request")).toObject().value(QLatin1String("id")).toInteger();
}

// The pid of the child that answered.
pid_t pidOf(const QByteArray &echoLine)
{
    return pid_t(echoOf(echoLine).value(QLatin1String("pid")).toInteger());
}

} // namespace

TEST(Engine, PairsPipelinedRepliesByIdWhateverTheirOrderAndFraming)
{
    // Three requests written before any reply; the replies come back last first, one of them split over
    // two writes and ended by CR LF, others merged into one write among junk lines; a reply for nobody,
    // one whose id is text and one whose "event" is a number come too.
    FakeTree tree(QStringLiteral(
        "read 3\n"
        "send junk<LF>[1,2]<LF><xFF><xFE><LF>{\"id\":\"$1\",\"ok\":true,\"result\":{\"n\":-1}}<LF>"
        "{\"id\":99,\"ok\":true,\"result\":{}}<LF><LF>{\"id\":$3,\"ok\":true,\"result\":{\"n\":3}}\n"
        "raw {\"id\":$2,\"ok\":tr\n"
        "sleep 50\n"
        "send ue,\"result\":{\"n\":2}}<CR>\n"
        "send {\"event\":7,\"id\":$1,\"ok\":true,\"result\":{\"n\":1}}\n"));
    Engine engine(tree.locator());
    // The layout is only known once a request has made the client look for the engine.
    EXPECT_FALSE(engine.layout()) << "a new client starts nothing";

    // All three are sent before any is awaited, which the script needs, because it reads three
    // lines before it answers.
    auto first = engine.sendLine(QStringLiteral("ping"), {});
    auto second = engine.sendLine(QStringLiteral("ping"), {});
    auto third = engine.sendLine(QStringLiteral("ping"), {});

    // Awaited last first, so each task must get its value by id, not by arrival order. The text id
    // "1", the id 99 and the junk lines match none of them.
    const QByteArray thirdLine = runTask(std::move(third));
    EXPECT_EQ(resultOf(thirdLine).value(QLatin1String("n")).toInteger(), 3);
    const QByteArray secondLine = runTask(std::move(second));
    EXPECT_EQ(resultOf(secondLine).value(QLatin1String("n")).toInteger(), 2);
    // The CR LF ending is not stripped: only the line feed ends the line.
    EXPECT_TRUE(secondLine.endsWith("}}\r")) << "the line is handed on exactly as read";
    // n is 1, not -1: the reply whose id is the text "1" was not taken for request 1.
    EXPECT_EQ(resultOf(runTask(std::move(first))).value(QLatin1String("n")).toInteger(), 1);

    const auto requests = tree.requests();
    ASSERT_EQ(requests.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // Ids start at 1 and follow the order of sending.
        EXPECT_EQ(requests[i].value(QLatin1String("id")).toInteger(), i + 1);
        EXPECT_EQ(requests[i].value(QLatin1String("cmd")).toString(), QStringLiteral("ping"));
        EXPECT_EQ(requests[i].value(QLatin1String("args")).toObject(), QJsonObject());
    }
}

TEST(Engine, OneChildForAllRequestsAndIdsGoOnCountingAfterStop)
{
    FakeTree tree;
    Engine engine(tree.locator());
    auto a = engine.sendLine(QStringLiteral("ping"), {});
    auto b = engine.sendLine(QStringLiteral("ping"), {});
    auto c = engine.sendLine(QStringLiteral("ping"), {});
    // Awaited in sending order; ids 1 to 3 all come back from the first child.
    const QByteArray lines[] = {runTask(std::move(a)), runTask(std::move(b)), runTask(std::move(c))};
    const pid_t child = pidOf(lines[0]);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(requestId(lines[i]), i + 1);
        EXPECT_EQ(pidOf(lines[i]), child) << "a second request while one waits starts no other child";
    }
    const auto layout = engine.layout();
    ASSERT_TRUE(layout);

    // stop returns at once; waitUntilGone keeps the event loop running so the client can reap the
    // child.
    engine.stop();
    EXPECT_TRUE(waitUntilGone(child)) << "a stopped child ends and is reaped";
    // The layout found before stop is kept.
    EXPECT_EQ(engine.layout(), layout);

    const QByteArray fourth = runTask(engine.sendLine(QStringLiteral("ping"), {}));
    // The fourth request gets id 4: stop does not reset the counter, and the next request starts a
    // new child.
    EXPECT_EQ(requestId(fourth), 4);
    EXPECT_NE(pidOf(fourth), child);

    // stop on a client that never started anything leaves it without a layout.
    Engine never;
    never.stop();
    EXPECT_FALSE(never.layout());
}

TEST(Engine, DiscoveryFailureUsesNoIdAndTheNextRequestLooksAgain)
{
    ensureApp();
    QTemporaryDir empty;
    std::optional<FakeTree> tree;
    // Resolves in an empty folder until the tree exists, so the first request finds no engine.
    Engine engine([&] { return tree ? tree->locator()() : Layout::resolve({empty.path()}, {}); });

    EXPECT_EQ(failureOf(engine.sendLine(QStringLiteral("ping"), {})),
              QStringLiteral("Could not find bridge.py or a bundled orvane-bridge."));
    EXPECT_FALSE(engine.layout());

    tree.emplace();
    // The failed request used no id, and the next request looks for the engine again instead of
    // keeping the failure.
    EXPECT_EQ(requestId(runTask(engine.sendLine(QStringLiteral("ping"), {}))), 1);
}

TEST(Engine, LaunchFailureCarriesThePlatformMessageAndKeepsTheLayout)
{
    FakeTree tree;
    // A layout whose program does not exist, so starting it fails with ENOENT.
    const Layout broken {tree.root() + QStringLiteral("/no-such-bridge"),
                         std::nullopt,
                         tree.engineFolder(),
                         tree.root() + QStringLiteral("/bin")};
    bool useBroken = true;
    Engine engine([&] { return useBroken ? broken : tree.locator()(); });

    try {
        runTask(engine.sendLine(QStringLiteral("ping"), {}));
        ADD_FAILURE() << "launched a missing program";
    } catch (const PlatformError &error) {
        // The failure is a PlatformError whose description holds the system's text for ENOENT.
        EXPECT_TRUE(error.description().contains(QString::fromLocal8Bit(std::strerror(ENOENT))))
            << error.description().toStdString();
    }
    // The layout that failed to start is kept, not cleared.
    EXPECT_EQ(engine.layout(), broken);

    useBroken = false;
    // The failed launch used no id either.
    EXPECT_EQ(requestId(runTask(engine.sendLine(QStringLiteral("ping"), {}))), 1);
}

TEST(Engine, EndOfOutputFailsEveryWaitingRequestAndTheNextStartsAFreshChild)
{
    // The child answers neither request completely: its last piece has no line feed.
    FakeTree tree(QStringLiteral("read 2\n"
                                 "raw {\"id\":$1,\"ok\":true,\"result\":{}}\n"
                                 "exit 0\n"));
    Engine engine(tree.locator());
    auto a = engine.sendLine(QStringLiteral("ping"), {});
    auto b = engine.sendLine(QStringLiteral("ping"), {});
    // The half line left when the child exits answers neither request, so both fail with the
    // closed description.
    EXPECT_EQ(failureOf(std::move(a)), stopped);
    EXPECT_EQ(failureOf(std::move(b)), stopped);

    tree.setScript(QStringLiteral("serve"));
    const QByteArray third = runTask(engine.sendLine(QStringLiteral("ping"), {}));
    // The failed requests used ids 1 and 2, so the fresh child's first request is 3.
    EXPECT_EQ(requestId(third), 3);
}

TEST(Engine, StopFailsWaitingRequestsAndKillsAChildThatIgnoresTerminate)
{
    // The child ignores SIGTERM, answers the first ping, then reads the second and never answers
    // it.
    FakeTree tree(QStringLiteral("ignore-term\n"
                                 "read 1\n"
                                 "echo 1\n"
                                 "read 1\n"
                                 "sleep 60000\n"));
    Engine engine(tree.locator());
    const pid_t child = pidOf(runTask(engine.sendLine(QStringLiteral("ping"), {})));
    auto waiting = engine.sendLine(QStringLiteral("ping"), {});

    engine.stop();
    // Checked right after stop, before the event loop has run, so the child still exists.
    EXPECT_FALSE(isGone(child)) << "stop does not wait for the child";
    EXPECT_EQ(failureOf(std::move(waiting)), stopped);
    // The child ignores the terminate signal, so it only goes away once it is killed after the
    // grace period.
    EXPECT_TRUE(waitUntilGone(child)) << "killed after the grace period and reaped";
}

// runTask stores its value in a std::optional<T>, which cannot hold void, so the void stopAndReap
// is wrapped to give a bool.
static QCoro::Task<bool> stoppedAndReaped(Engine &engine)
{
    co_await engine.stopAndReap();
    co_return true;
}

TEST(Engine, StopAndReapEndsOnlyOnceTheChildIsReaped)
{
    FakeTree tree(QStringLiteral("ignore-term\n"
                                 "read 1\n"
                                 "echo 1\n"
                                 "read 1\n"
                                 "sleep 60000\n"));
    Engine engine(tree.locator());
    const pid_t child = pidOf(runTask(engine.sendLine(QStringLiteral("ping"), {})));
    auto waiting = engine.sendLine(QStringLiteral("ping"), {});

    EXPECT_TRUE(runTask(stoppedAndReaped(engine)));
    // Checked right after the task ends: stopAndReap only ends once the child has been killed and
    // reaped.
    EXPECT_TRUE(isGone(child)) << "killed after the grace period and reaped before the task ended";
    EXPECT_EQ(failureOf(std::move(waiting)), stopped);
    EXPECT_TRUE(runTask(stoppedAndReaped(engine))) << "an idle client ends at once";
}

TEST(Engine, DestroyingTheClientEndsItsChild)
{
    FakeTree tree;
    std::optional<QCoro::Task<QByteArray>> waiting;
    pid_t child = 0;
    {
        Engine engine(tree.locator());
        child = pidOf(runTask(engine.sendLine(QStringLiteral("ping"), {})));
        // Changed while the first client lives, so only the second client's child reads one
        // request and then sleeps.
        tree.setScript(QStringLiteral("read 1\nsleep 60000\n"));
    }
    EXPECT_TRUE(waitUntilGone(child));

    // A request still waiting when its client goes away ends too.
    {
        Engine engine(tree.locator());
        // The task outlives its client, and it still ends, with the closed description.
        waiting = engine.sendLine(QStringLiteral("ping"), {});
    }
    EXPECT_EQ(failureOf(std::move(*waiting)), stopped);
}

TEST(Engine, AWriteErrorFailsARequestThatCannotMoveOnWithThePlatformMessage)
{
    // The child stops reading its input but lives on; a cancel speaks to it alone.
    FakeTree tree(QStringLiteral("read 1\n"
                                 "close-input\n"
                                 "echo 1\n"
                                 "sleep 60000\n"));
    Engine engine(tree.locator());
    const pid_t child = pidOf(runTask(engine.sendLine(QStringLiteral("ping"), {})));

    // The cancel is the second request and goes to this child only. Its write fails with EPIPE,
    // which the ignored SIGPIPE turns into an error rather than the end of the process.
    EXPECT_EQ(failureOf(engine.sendLine(QStringLiteral("cancel"), {})),
              QString::fromLocal8Bit(std::strerror(EPIPE)));
    // A child that cannot be written to is ended and reaped.
    EXPECT_TRUE(waitUntilGone(child)) << "the unreachable child is let go of";

    tree.setScript(QStringLiteral("serve"));
    // Id 3, because the cancel used id 2.
    EXPECT_EQ(requestId(runTask(engine.sendLine(QStringLiteral("ping"), {}))), 3);
}

namespace {

// How a child goes away around the two requests written after its first reply. Nothing runs the event loop
// from its end until the requests are written, so the client cannot have noticed it.
struct DeathBeforeReading
{
    // Name of the case; it also becomes the test name's suffix.
    const char *name;
    const char *script;
    // before runs after the first reply and before the two requests are written; after runs once
    // they are written, still without the event loop running.
    void (*before)(pid_t child);
    void (*after)(pid_t child);
};

// SIGKILL, then a wait until it has ended; it is left unreaped for the client.
void killOutright(pid_t child)
{
    ::kill(child, SIGKILL);
    EXPECT_TRUE(waitUntilEnded(child));
}

// A stopped child reads nothing but keeps its pipe open, so written lines stay in that pipe.
void stopDead(pid_t child)
{
    ::kill(child, SIGSTOP);
    EXPECT_TRUE(waitUntilStopped(child));
}

void leaveAlone(pid_t) { }

class EngineDeathBeforeReading : public ::testing::TestWithParam<DeathBeforeReading>
{
};

} // namespace

TEST_P(EngineDeathBeforeReading, TheRequestsMoveOnToAFreshChild)
{
    const DeathBeforeReading &death = GetParam();
    FakeTree tree(QString::fromLatin1(death.script));
    Engine engine(tree.locator());
    int stops = 0;
    // Counts how often the client reports that its child stopped on its own.
    QObject::connect(&engine, &Engine::stoppedUnexpectedly, [&stops] { ++stops; });
    QList<BridgeEvent> events;
    engine.onEvent([&events](const BridgeEvent &event) { events << event; });
    const pid_t first = pidOf(runTask(engine.sendLine(QStringLiteral("ping"), {})));
    // Only a fresh child plays this script: it sends a log event before echoing, and the test
    // expects that event to carry 2, the id of the convert request.
    tree.setScript(QStringLiteral("read 1\n"
                                  "send {\"event\":\"log\",\"line\":\"fresh $1\"}\n"
                                  "echo 1\n"
                                  "serve\n"));

    death.before(first);
    auto convert = engine.sendLine(QStringLiteral("convert"), {});
    auto ping = engine.sendLine(QStringLiteral("ping"), {});
    death.after(first);
    const QByteArray converted = runTask(std::move(convert));
    const QByteArray pinged = runTask(std::move(ping));

    // Both requests reached the fresh child, with their ids unchanged and none skipped.
    EXPECT_EQ(requestId(converted), 2);
    EXPECT_EQ(requestId(pinged), 3);
    EXPECT_NE(pidOf(converted), first);
    EXPECT_EQ(pidOf(pinged), pidOf(converted));
    // Only the fresh child's event arrives, so the first child read neither request.
    EXPECT_EQ(events, QList<BridgeEvent> {BridgeEvent::log(QStringLiteral("fresh 2"))});
    EXPECT_EQ(stops, 1);
    QList<qint64> read;
    for (const QJsonObject &request : tree.requests())
        read << request.value(QLatin1String("id")).toInteger();
    // The first child read none of requests 2 and 3, so each was read once, by the fresh child.
    EXPECT_EQ(read, (QList<qint64> {1, 2, 3})) << "each request is read once";

    // Cleanup for the case whose child started a process that holds its input; that process leaves
    // its pid in holder.
    QFile holder(tree.engineFolder() + QStringLiteral("/holder"));
    if (holder.open(QIODevice::ReadOnly))
        ::kill(pid_t(holder.readAll().trimmed().toInt()), SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(
    Engine,
    EngineDeathBeforeReading,
    ::testing::Values(DeathBeforeReading {"KilledWhileIdle", "serve", killOutright, leaveAlone},
                      DeathBeforeReading {"KilledWithTheLinesInItsPipe", "serve", stopDead, killOutright},
                      DeathBeforeReading {"KilledWhileAnotherProcessHoldsItsInput",
                                          "read 1\nhold-input\necho 1\nsleep 60000",
                                          killOutright,
                                          leaveAlone},
                      DeathBeforeReading {"AliveWithItsInputClosed",
                                          "read 1\nclose-input\necho 1\nsleep 60000",
                                          leaveAlone,
                                          leaveAlone}),
    [](const ::testing::TestParamInfo<DeathBeforeReading> &info) { return std::string(info.param.name); });

TEST(Engine, ARequestItsChildMayHaveReadFailsWithItAndNoneMovesOnTwice)
{
    // The child dies with three requests in its pipe, after it has read the first of them: that one fails
    // with it, the next moves on, and a cancel, which speaks to the child it was sent to, fails as well.
    FakeTree tree(QStringLiteral("read 1\n"
                                 "echo 1\n"
                                 "read-one\n"
                                 "sleep 60000\n"));
    Engine engine(tree.locator());
    const pid_t first = pidOf(runTask(engine.sendLine(QStringLiteral("ping"), {})));
    tree.setScript(QStringLiteral("serve"));
    auto taken = engine.sendLine(QStringLiteral("convert"), {});
    auto left = engine.sendLine(QStringLiteral("ping"), {});
    auto cancel = engine.sendLine(QStringLiteral("cancel"), {});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TestWait::hangMs);
    // Polled without the event loop, so the client cannot notice anything until the kill below.
    while (tree.requests().size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(tree.requests().size(), 2);
    ::kill(first, SIGKILL);
    ASSERT_TRUE(waitUntilEnded(first));
    EXPECT_EQ(failureOf(std::move(taken)), stopped);
    const QByteArray moved = runTask(std::move(left));
    // The ping moves on and keeps its id 3.
    EXPECT_EQ(requestId(moved), 3);
    EXPECT_NE(pidOf(moved), first);
    EXPECT_EQ(failureOf(std::move(cancel)), stopped);

    // A request moves on once: when its fresh child ends before reading it as well, it fails.
    const pid_t second = pidOf(moved);
    ::kill(second, SIGKILL);
    ASSERT_TRUE(waitUntilEnded(second));
    // This fresh child ends without reading, so request 5 fails instead of moving on a second
    // time.
    tree.setScript(QStringLiteral("wait-input\nexit 0\n"));
    EXPECT_EQ(failureOf(engine.sendLine(QStringLiteral("ping"), {})), stopped);

    tree.setScript(QStringLiteral("serve"));
    // Ids 4 and 5 were used by the cancel and the failed ping.
    EXPECT_EQ(requestId(runTask(engine.sendLine(QStringLiteral("ping"), {}))), 6);
    QList<qint64> read;
    for (const QJsonObject &request : tree.requests())
        read << request.value(QLatin1String("id")).toInteger();
    // Requests 4 and 5 were never read by any child.
    EXPECT_EQ(read, (QList<qint64> {1, 2, 3, 6}));
}

TEST(Engine, ARequestAnotherProcessCanStillReadDoesNotMoveOn)
{
    // The child is killed with two requests in its pipe, which a process it started holds open.
    FakeTree tree(QStringLiteral("read 1\n"
                                 "hold-input\n"
                                 "echo 1\n"
                                 "sleep 60000\n"));
    Engine engine(tree.locator());
    const pid_t child = pidOf(runTask(engine.sendLine(QStringLiteral("ping"), {})));
    tree.setScript(QStringLiteral("serve"));
    auto first = engine.sendLine(QStringLiteral("convert"), {});
    auto second = engine.sendLine(QStringLiteral("ping"), {});
    ::kill(child, SIGKILL);
    ASSERT_TRUE(waitUntilEnded(child));
    EXPECT_EQ(failureOf(std::move(first)), stopped);
    EXPECT_EQ(failureOf(std::move(second)), stopped);
    EXPECT_EQ(tree.requests().size(), 1);

    QFile holder(tree.engineFolder() + QStringLiteral("/holder"));
    // The holding process leaves its pid here; it is killed so it does not outlive the test.
    ASSERT_TRUE(holder.open(QIODevice::ReadOnly));
    ::kill(pid_t(holder.readAll().trimmed().toInt()), SIGKILL);
}

TEST(Engine, LinesLongerThanThePipeCrossBothWays)
{
    FakeTree tree;
    Engine engine(tree.locator());
    // 1 << 20 is 1048576 characters, far beyond the 64 KiB a Linux pipe buffers, so the line must
    // be written and read in many pieces.
    const QString big(1 << 20, QLatin1Char('x'));
    auto first = engine.sendLine(QStringLiteral("scan"), {{QStringLiteral("current"), Arg::string(big)}});
    auto second = engine.sendLine(QStringLiteral("ping"), {});
    const QJsonObject request = echoOf(runTask(std::move(first))).value(QLatin1String("request")).toObject();
    EXPECT_EQ(request.value(QLatin1String("args")).toObject().value(QLatin1String("current")).toString(),
              big);
    // The request queued behind the big one still goes through, with id 2.
    EXPECT_EQ(requestId(runTask(std::move(second))), 2);
}

TEST(Engine, ChildGetsTheEngineFolderOurEnvironmentAndOurWorkingFolder)
{
    FakeTree tree;
    // Set before the first request, which is when the child starts, so the child inherits it.
    qputenv("ORVANE_CLIENT_TEST_MARK", "kept");
    Engine engine(tree.locator());
    const QJsonObject echo = echoOf(runTask(engine.sendLine(QStringLiteral("ping"), {})));
    qunsetenv("ORVANE_CLIENT_TEST_MARK");

    // The child gets --engine and the engine folder as its arguments, and the layout's search path
    // as PATH.
    EXPECT_EQ(echo.value(QLatin1String("argv")).toArray(),
              QJsonArray({QStringLiteral("--engine"), tree.engineFolder()}));
    const QJsonObject env = echo.value(QLatin1String("env")).toObject();
    EXPECT_EQ(env.value(QLatin1String("PATH")).toString(), engine.layout()->searchPath());
    EXPECT_EQ(env.value(QLatin1String("PYTHONDONTWRITEBYTECODE")).toString(), QStringLiteral("1"));
    EXPECT_EQ(env.value(QLatin1String("PYTHONUNBUFFERED")).toString(), QStringLiteral("1"));
    EXPECT_EQ(env.value(QLatin1String("ORVANE_CLIENT_TEST_MARK")).toString(), QStringLiteral("kept"));
    EXPECT_EQ(echo.value(QLatin1String("cwd")).toString(), QDir::currentPath());
}

TEST(Engine, EventsReachTheOneHandlerInOrderAndAreDroppedWithoutOne)
{
    // The first event comes before any handler exists. The second reply carries a log, an event of
    // unknown kind, an item whose id is a number, a full item and progress.
    FakeTree tree(QStringLiteral(
        "read 1\n"
        "send {\"event\":\"log\",\"line\":\"before any handler\"}\n"
        "echo 1\n"
        "read 1\n"
        "send "
        "{\"event\":\"log\",\"line\":\"one\"}<LF>{\"event\":\"other\"}<LF>{\"event\":\"item\",\"id\":5,"
        "\"status\":\"done\"}\n"
        "send "
        "{\"event\":\"item\",\"id\":\"r1\",\"status\":\"done\",\"path\":\"/o/1.SWS\",\"isFolder\":true}\n"
        "send {\"event\":\"progress\",\"done\":1,\"total\":2,\"id\":$2}\n"
        "echo 2\n"
        "read 1\n"
        "send {\"event\":\"log\",\"line\":\"three\"}\n"
        "echo 3\n"));
    Engine engine(tree.locator());
    runTask(engine.sendLine(QStringLiteral("ping"), {}));

    QList<BridgeEvent> first;
    engine.onEvent([&first](const BridgeEvent &event) { first << event; });
    runTask(engine.sendLine(QStringLiteral("convert"), {}));
    // The event of unknown kind and the item with a numeric id are absent, so they are dropped.
    // Fields missing from the item stay empty.
    const QList<BridgeEvent> expected {BridgeEvent::log(QStringLiteral("one")),
                                       BridgeEvent::item(QStringLiteral("r1"),
                                                         QStringLiteral("done"),
                                                         std::nullopt,
                                                         QStringLiteral("/o/1.SWS"),
                                                         std::nullopt,
                                                         true),
                                       BridgeEvent::progress(1, 2)};
    EXPECT_EQ(first, expected);

    QList<BridgeEvent> second;
    engine.onEvent([&second](const BridgeEvent &event) { second << event; });
    runTask(engine.sendLine(QStringLiteral("ping"), {}));
    // The second onEvent replaces the first handler, so the first gets nothing more.
    EXPECT_EQ(first, expected) << "only the latest handler is called";
    EXPECT_EQ(second, QList<BridgeEvent> {BridgeEvent::log(QStringLiteral("three"))});

    // The handler stays across stop; the new child plays the script from its start.
    engine.stop();
    runTask(engine.sendLine(QStringLiteral("ping"), {}));
    // After stop the fresh child plays the script from its start, so the event sent before the
    // first echo now reaches the handler that was kept.
    EXPECT_EQ(second.size(), 2);
    EXPECT_EQ(second.last(), BridgeEvent::log(QStringLiteral("before any handler")));
}

TEST(Engine, AHandlerThatRunsANestedEventLoopLosesNoReply)
{
    FakeTree tree(QStringLiteral(
        "read 3\n"
        "send {\"event\":\"log\",\"line\":\"a\"}<LF>{\"id\":$1,\"ok\":true,\"result\":{}}\n"
        "sleep 50\n"
        "send {\"id\":$2,\"ok\":true,\"result\":{}}<LF>{\"id\":$3,\"ok\":true,\"result\":{}}\n"));
    Engine engine(tree.locator());
    // The handler runs a nested event loop for 200 ms while the later replies arrive 50 ms after
    // the first; all three must still reach their tasks.
    engine.onEvent([](const BridgeEvent &) { QTest::qWait(200); });
    auto a = engine.sendLine(QStringLiteral("ping"), {});
    auto b = engine.sendLine(QStringLiteral("ping"), {});
    auto c = engine.sendLine(QStringLiteral("ping"), {});
    for (auto *task : {&a, &b, &c})
        EXPECT_EQ(echoOf(runTask(std::move(*task))), QJsonObject());
}

TEST(Engine, TheDefaultClientFindsAndDrivesTheEngineBesideTheProgram)
{
    // Test programs land beside the application, so discovery runs as it does for the application.
    ensureApp();
    Engine engine;
    EXPECT_TRUE(runTask(engine.ping()).pong);
    ASSERT_TRUE(engine.layout());
    // A build drives its own engine, never a copy installed elsewhere on the machine.
    EXPECT_EQ(engine.layout()->python,
              QStringLiteral(ORVANE_BIN_DIR "/Resources/orvane-bridge/orvane-bridge"));
    EXPECT_EQ(engine.layout()->engine, QStringLiteral(ORVANE_BIN_DIR "/Resources/engine"));
    EXPECT_FALSE(engine.layout()->bridge);
}
