// How the engine's process runs the player commands: one after another in arrival order, with the
// frame buffer in the private temporary folder that goes away with the engine.
#include "EngineProcess.h"
#include "TestFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

#include <gtest/gtest.h>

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
