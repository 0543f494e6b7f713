// Sources the engine must refuse at once, with a reason naming the file, wherever they are met: in a
// scan, in the player and in a conversion.
#include "EngineProcess.h"
#include "JobText.h"
#include "TestFolder.h"
#include "media/StoreHeader.h"

#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

struct Refusal
{
    QString scan;
    QString player;
    QString row;
};

// What scan, player_open and a one-row convert into `dest` say about `path` (each waits at most a few
// seconds: a source that blocks the engine gives empty texts).
Refusal refusalsOf(EngineProcess &engine, const QString &path, const QString &kind, const QString &dest)
{
    Refusal r;
    r.scan = engine.request("scan", {{"paths", QJsonArray {path}}, {"current", ""}}, 5000)
                 .value("error")
                 .toString();
    r.player = engine.request("player_open", {{"path", path}}, 5000).value("error").toString();
    QJsonObject job = makeJob(kind == "sws" ? "QuickTime MOV" : "Kahuna SWS",
                              "1080i50",
                              dest,
                              {{kind, path, kind == "sws" ? "" : "1"}});
    job["inputType"] = kind == "sws" ? "from_sws" : "";
    const qsizetype before = engine.events().size();
    const qint64 id = engine.send("convert", job);
    if (engine.waitForReply(id, 5000)) {
        for (const QJsonObject &event : engine.events().mid(before)) {
            if (event.value("event") == "item" && event.value("status") == "error")
                r.row = event.value("message").toString();
        }
    }
    return r;
}

// An SWS clip of three 4×4 frames at rateNum/rateDen frames per second.
QString writeSws(const TestFolder &folder, const QString &name, int rateNum, int rateDen)
{
    StoreHeader header;
    header.width = 4;
    header.height = 4;
    header.frames = 3;
    header.rateNum = rateNum;
    header.rateDen = rateDen;
    QFile file(folder.file(name));
    file.open(QIODevice::WriteOnly);
    file.write(header.encode());
    file.write(QByteArray(3 * 4 * 4 * 4, '\x40'));
    return file.fileName();
}

} // namespace

TEST(EngineSourceRefusal, NamedPipesAreRefusedAtOnceWithATrueReason)
{
    TestFolder folder;
    TestFolder dest;
    EngineProcess engine;
    struct Case
    {
        const char *name;
        const char *kind;
    };
    for (const Case &c : {Case {"x.SWS", "sws"}, Case {"x.tga", "still"}, Case {"x.mov", "clip"}}) {
        const QString path = folder.file(c.name);
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        const QString reason
            = QStringLiteral("Could not read %1: it is a named pipe, not a file.").arg(c.name);
        const Refusal r = refusalsOf(engine, path, c.kind, dest.path());
        EXPECT_EQ(r.scan, QStringLiteral("Nothing there can be converted: %1. %2").arg(c.name, reason));
        EXPECT_EQ(r.player, reason);
        EXPECT_EQ(r.row, reason.chopped(1));
    }
    // The engine was never held up.
    EXPECT_EQ(engine.call("ping", {}, 2000).value("pong"), QJsonValue(true));
}

TEST(EngineSourceRefusal, RatesAndLengthsOutsideTheBoundsAreRefusedNamingTheFile)
{
    TestFolder folder;
    TestFolder dest;
    EngineProcess engine;
    struct Case
    {
        const char *name;
        int rateNum, rateDen;
        const char *reason; // empty: accepted
    };
    const Case cases[] = {
        {"slow.SWS",
         1,
         1000000,
         "slow.SWS claims 3 frames at 1/1000000 frames per second, 833 hours; this engine reads clips of up "
         "to 24 "
         "hours."},
        {"fast.SWS",
         1000000,
         1,
         "fast.SWS claims 1000000 frames per second; this engine reads clips of up to 500 frames per "
         "second."},
        {"fastest.SWS", 500, 1, ""},
        {"ntsc.SWS", 30000, 1001, ""},
    };
    for (const Case &c : cases) {
        const QString path = writeSws(folder, c.name, c.rateNum, c.rateDen);
        const QString reason = QString::fromUtf8(c.reason);
        if (reason.isEmpty()) {
            const QJsonObject scan = engine.call("scan", {{"paths", QJsonArray {path}}, {"current", ""}});
            EXPECT_EQ(scan.value("items").toArray().size(), 1) << c.name;
            EXPECT_EQ(engine.call("player_open", {{"path", path}}).value("frames"), 3) << c.name;
            continue;
        }
        const Refusal r = refusalsOf(engine, path, "sws", dest.path());
        EXPECT_EQ(r.scan, QStringLiteral("Nothing there can be converted: %1. %2").arg(c.name, reason));
        EXPECT_EQ(r.player, reason);
        EXPECT_EQ(r.row, reason.chopped(1));
    }
}
