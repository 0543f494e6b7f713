// AVIs whose index the demuxer cannot give whole, through the engine's real protocol: one written
// without an index is healthy, and shows every picture; one that lost its end (and its index with it)
// lists the frames its header counts, shows those it holds and fails its row naming the others.
#include "EngineProcess.h"
#include "JobText.h"
#include "PlayerFixtures.h"
#include "TestFolder.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtEndian>

#include <gtest/gtest.h>

using PlayerFixtures::ffmpegFrames;
using PlayerFixtures::MappedBuffer;

namespace {

// The AVI without its idx1 chunk, its RIFF size set to what is left.
QByteArray withoutIndex(const QByteArray &avi)
{
    QByteArray kept = avi.left(12);
    for (qsizetype at = 12; at + 8 <= avi.size();) {
        const quint32 size = qFromLittleEndian<quint32>(avi.constData() + at + 4);
        const qsizetype whole = 8 + qsizetype(size) + (size & 1);
        if (avi.mid(at, 4) != "idx1")
            kept += avi.mid(at, whole);
        at += whole;
    }
    qToLittleEndian<quint32>(quint32(kept.size() - 8), kept.data() + 4);
    return kept;
}

struct Made
{
    const char *name;
    int frames; // as the tool decodes the whole file
    int listed; // as its header counts them
    const char *movFps; // its own rate
};

} // namespace

TEST(AviIndex, AnAviWithoutIndexShowsEveryPictureAndOneThatLostItsEndFailsNamingTheFramesItLost)
{
    TestFolder folder;
    const QString mjpeg = folder.file("mjpeg.avi");
    ASSERT_TRUE(PlayerFixtures::ffmpeg(
        {"-f", "lavfi", "-i", "testsrc2=s=160x90:r=25:d=2", "-c:v", "mjpeg", "-q:v", "3", mjpeg}));
    std::vector<Made> made {{"mjpeg", 50, 50, "25"}};
    // Xvid's AVI lists 50 places for the 48 pictures it holds (PackedAndRefreshedClipTest).
    const QString xvid = PlayerFixtures::testMedia("XVID_50.avi");
    if (QFile::exists(xvid)) {
        folder.copy(xvid, "xvid.avi");
        made.push_back({"xvid", 48, 50, "50"});
    }

    EngineProcess engine;
    for (const Made &m : made) {
        SCOPED_TRACE(m.name);
        const QString avi = folder.file(QStringLiteral("%1.avi").arg(QLatin1String(m.name)));
        QFile wholeFile(avi);
        ASSERT_TRUE(wholeFile.open(QIODevice::ReadOnly));
        const QByteArray whole = wholeFile.readAll();

        // Without an index: every picture, each the tool's.
        const QString unlisted
            = folder.write(QStringLiteral("%1-unlisted.avi").arg(QLatin1String(m.name)), withoutIndex(whole));
        QJsonObject opened = engine.call("player_open", {{"path", unlisted}, {"slots", 2}});
        ASSERT_EQ(opened["frames"].toInt(), m.frames);
        const int64_t frameBytes = int64_t(opened["width"].toInt()) * opened["height"].toInt() * 4;
        const std::vector<QByteArray> tool = ffmpegFrames(unlisted, frameBytes, {}, "bicubic");
        ASSERT_EQ(int(tool.size()), m.frames);
        MappedBuffer buffer(opened);
        ASSERT_TRUE(buffer.isMapped());
        for (const int index : {m.frames - 1, 0, m.frames / 2}) {
            ASSERT_EQ(engine.request("player_frame", {{"index", index}, {"slot", 0}})["ok"], true) << index;
            EXPECT_LT(PlayerFixtures::compare(buffer.slot(0), tool[size_t(index)], 255).mean, 2.0) << index;
        }
        engine.call("player_close");
        TestFolder dest;
        QJsonObject job = makeJob("QuickTime MOV", "1080p25", dest.path(), {{"clip", unlisted, ""}});
        EXPECT_EQ(engine.call("convert", job)["converted"], 1);

        // Cut in the middle: its header's frames, those it holds shown, the rest refused.
        const QString cut = folder.truncatedCopy(
            avi, QStringLiteral("%1-cut.avi").arg(QLatin1String(m.name)), whole.size() / 2);
        opened = engine.call("player_open", {{"path", cut}, {"slots", 2}});
        ASSERT_EQ(opened["frames"].toInt(), m.listed);
        int held = 0;
        while (held < m.listed
               && engine.request("player_frame", {{"index", held}, {"slot", 0}})["ok"] == true)
            ++held;
        EXPECT_GE(held, m.frames / 3);
        EXPECT_LT(held, m.frames * 2 / 3);
        EXPECT_EQ(engine.request("player_frame", {{"index", m.listed - 1}, {"slot", 1}})["error"].toString(),
                  QStringLiteral("Frame %1 of %2-cut.avi could not be decoded.").arg(m.listed).arg(m.name));
        engine.call("player_close");
        TestFolder cutDest;
        job = makeJob("QuickTime MOV", "1080p25", cutDest.path(), {{"clip", cut, ""}});
        job["movFPS"] = QLatin1String(m.movFps);
        const QJsonObject result = engine.call("convert", job);
        EXPECT_EQ(result["failed"], 1);
        EXPECT_EQ(result["problems"].toArray().first().toString(),
                  QStringLiteral("Could not convert %1-cut.avi: %2 of %3 frames of %1-cut.avi could not be "
                                 "decoded (frames %4–%3).")
                      .arg(QLatin1String(m.name))
                      .arg(m.listed - held)
                      .arg(m.listed)
                      .arg(held + 1))
            << QJsonDocument(result).toJson().toStdString();
    }
}
