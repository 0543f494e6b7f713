// Damaged sources through the engine's real protocol: a frame that cannot be decoded or read fails its
// row, naming the frames, and leaves nothing that looks finished; the rest of the batch goes on.
#include "ConvertFixtures.h"
#include "EngineProcess.h"
#include "TestFolder.h"
#include "media/FrameUndecodable.h"
#include "media/MediaSource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int clipFrames = 16;

// whole.mov: 320×180 ProRes 422 HQ, 16 frames at 25 fps, its index at the end of the file; damaged.mov:
// the same file with the middle quarter of its bytes (picture data only) overwritten with zeros.
QString clip(const QString &name)
{
    static const QString error = [] {
        const QString whole = ConvertFixtures::path("whole.mov");
        QString failed = ConvertFixtures::ffmpeg({"-f",
                                                  "lavfi",
                                                  "-i",
                                                  "testsrc2=s=320x180:r=25",
                                                  "-frames:v",
                                                  QString::number(clipFrames),
                                                  "-c:v",
                                                  "prores_ks",
                                                  "-profile:v",
                                                  "3",
                                                  whole});
        if (!failed.isEmpty())
            return failed;
        QFile file(whole);
        file.open(QIODevice::ReadOnly);
        QByteArray bytes = file.readAll();
        const qsizetype from = bytes.size() * 3 / 8, to = bytes.size() * 5 / 8;
        if (bytes.indexOf("moov") < to)
            return QStringLiteral("whole.mov keeps its index before its pictures");
        bytes.replace(from, to - from, QByteArray(to - from, '\0'));
        QFile damaged(ConvertFixtures::path("damaged.mov"));
        damaged.open(QIODevice::WriteOnly);
        damaged.write(bytes);
        return QString();
    }();
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return ConvertFixtures::path(name);
}

QJsonObject itemEvent(const EngineProcess &engine, const QString &row)
{
    QJsonObject last;
    for (const QJsonObject &event : engine.events()) {
        if (event["event"] == "item" && event["id"] == row)
            last = event;
    }
    return last;
}

// What a folder holds besides the run's log.
QStringList outputsIn(const QString &folder)
{
    QStringList names = entriesOf(folder);
    names.removeIf([](const QString &name) { return name.startsWith("Orvane_Log_"); });
    return names;
}

const QRegularExpression damagedClipMessage(
    QStringLiteral("^(\\d+) of %1 frames of damaged\\.mov could not be decoded \\(frames? [0-9–, and]+\\)$")
        .arg(clipFrames));

} // namespace

TEST(DamagedSource, ADamagedClipFailsItsRowNamingTheFramesAndTheRestOfTheBatchConverts)
{
    // The TGA output reads converted pictures; the MOV output takes the decoder's own pictures.
    const QList<std::pair<QString, QString>> cases {{"TGA Sequence", "whole"},
                                                    {"QuickTime MOV", "whole.mov"}};
    for (const auto &[format, goodOutput] : cases) {
        SCOPED_TRACE(format.toStdString());
        TestFolder dest;
        EngineProcess engine;
        const QJsonObject result = engine.call("convert",
                                               makeJob(format,
                                                       "1080p25",
                                                       dest.path(),
                                                       {{"clip", clip("damaged.mov"), "", "damaged.mov"},
                                                        {"clip", clip("whole.mov"), "", "whole.mov"}}),
                                               120000);
        EXPECT_EQ(result["converted"], 1);
        EXPECT_EQ(result["failed"], 1);

        const QJsonObject failed = itemEvent(engine, "row1");
        EXPECT_EQ(failed["status"], "error");
        const QRegularExpressionMatch match = damagedClipMessage.match(failed["message"].toString());
        ASSERT_TRUE(match.hasMatch()) << failed["message"].toString().toStdString();
        // A quarter of the picture bytes is gone: at least three whole frames of sixteen.
        EXPECT_GE(match.captured(1).toInt(), 3);
        EXPECT_LT(match.captured(1).toInt(), clipFrames);
        EXPECT_TRUE(result["problems"].toArray().first().toString().contains("could not be decoded"));

        EXPECT_EQ(itemEvent(engine, "row2")["status"], "done");
        // Nothing of the damaged row is left, finished-looking or hidden.
        EXPECT_EQ(outputsIn(dest.path()), QStringList {goodOutput});
        EXPECT_TRUE(engine.strayLines().isEmpty());
    }
}

TEST(DamagedSource, ADamagedOrCutShortTgaFrameFailsTheSequenceNamingTheFrame)
{
    TestFolder frames;
    for (const QString name : {"WIPE_A0001.tga", "WIPE_A0002.tga", "WIPE_A0003.tga"})
        frames.copy(ConvertFixtures::path(name), name);
    const QString cut = frames.file("WIPE_A0002.tga");
    QFile::resize(cut, QFileInfo(cut).size() / 2);

    TestFolder dest;
    EngineProcess engine;
    const QJsonObject result
        = engine.call("convert",
                      makeJob("TGA Sequence",
                              "1080p25",
                              dest.path(),
                              {{"sequence", frames.file("WIPE_A0001.tga"), "", "WIPE_A"}}));
    EXPECT_EQ(result["failed"], 1);
    EXPECT_EQ(itemEvent(engine, "row1")["message"].toString().toStdString(),
              "1 of 3 frames of WIPE_A could not be read (frame 2). WIPE_A0002.tga is cut short");
    EXPECT_EQ(outputsIn(dest.path()), QStringList {});
}

TEST(DamagedSource, AStoreClipThatLostItsEndFailsNamingTheMissingFrames)
{
    // Written by the engine from the four-frame keyed clip, then cut in the middle of its third frame.
    const QList<std::pair<QString, QString>> stores {{"Kahuna SWS", "77.SWS"}, {"K-Frame EIF", "0077.eif"}};
    for (const auto &[format, name] : stores) {
        SCOPED_TRACE(format.toStdString());
        TestFolder store;
        EngineProcess engine;
        ASSERT_EQ(engine.call("convert",
                              makeJob(format,
                                      "1080i50",
                                      store.path(),
                                      {{"clip", ConvertFixtures::path("keyed.mov"), "77"}}),
                              120000)["converted"],
                  1);
        const int64_t frameBytes = 1920 * 1080 * 4;
        const QString kind = format == "Kahuna SWS" ? "sws" : "eif";
        QFile::resize(store.file(name), 512 + frameBytes * 5 / 2);

        TestFolder dest;
        QJsonObject job
            = makeJob("QuickTime MOV", "1080i50", dest.path(), {{kind, store.file(name), "Opener"}});
        job["inputType"] = format == "Kahuna SWS" ? "from_sws" : "from_eif";
        EXPECT_EQ(engine.call("convert", job, 120000)["failed"], 1);
        EXPECT_EQ(itemEvent(engine, "row1")["message"].toString().toStdString(),
                  QStringLiteral("2 of 4 frames of %1 could not be read (frames 3–4). %1 is cut short")
                      .arg(name)
                      .toStdString());
        EXPECT_EQ(outputsIn(dest.path()), QStringList {});
    }
}

TEST(DamagedSource, AClipCutWhileItIsReadGivesNoStandInForItsLostFrames)
{
    TestFolder folder;
    const QString path = folder.copy(clip("whole.mov"), "cut.mov");
    std::unique_ptr<MediaSource> source = MediaSource::open(path);
    const SourceInfo &info = source->info();
    ASSERT_EQ(info.frames, clipFrames);
    std::vector<uint8_t> rgba(size_t(info.width) * size_t(info.height) * 4);
    source->readFrame(0, rgba.data(), info.width * 4);

    // The file loses its second half (its index is already read): the frames that were there can no
    // longer be made, and none is made of another.
    QFile::resize(path, QFileInfo(path).size() / 2);
    int lost = 0;
    for (int64_t index = 1; index < clipFrames; ++index) {
        try {
            source->readFrame(index, rgba.data(), info.width * 4);
            EXPECT_EQ(lost, 0) << "frame " << index << " came after a lost frame";
        } catch (const FrameUndecodable &error) {
            EXPECT_EQ(error.frame(), index);
            EXPECT_EQ(error.text(),
                      QStringLiteral("Frame %1 of cut.mov could not be decoded.").arg(index + 1));
            ++lost;
        }
    }
    EXPECT_GE(lost, clipFrames / 2 - 1);
}

TEST(DamagedSource, ACutShortClipCountsItsFramesAlikeInScanThePlayerAndItsConversion)
{
    // The index first, so that the clip opens once its end is cut off.
    TestFolder folder;
    const QString whole = folder.file("front.mov");
    ASSERT_EQ(ConvertFixtures::ffmpeg({"-f",
                                       "lavfi",
                                       "-i",
                                       "testsrc2=s=64x36:r=25",
                                       "-frames:v",
                                       QString::number(clipFrames),
                                       "-c:v",
                                       "prores_ks",
                                       "-profile:v",
                                       "3",
                                       "-movflags",
                                       "+faststart",
                                       whole}),
              QString());
    const QString path = folder.truncatedCopy(whole, "cut.mov", QFileInfo(whole).size() * 6 / 10);

    EngineProcess engine;
    const QJsonObject scanned = engine.call("scan", {{"paths", QJsonArray {path}}, {"current", ""}});
    EXPECT_EQ(scanned["items"].toArray().first()["frames"], clipFrames);
    EXPECT_EQ(scanned["items"].toArray().first()["duration"], "00:00:00:16");

    const QJsonObject opened = engine.call("player_open", {{"path", path}, {"slots", 2}});
    EXPECT_EQ(opened["frames"], clipFrames);
    int held = 0;
    while (held < clipFrames && engine.request("player_frame", {{"index", held}, {"slot", 0}})["ok"] == true)
        ++held;
    EXPECT_GT(held, 3);
    EXPECT_LT(held, clipFrames);
    for (int index = held; index < clipFrames; ++index)
        EXPECT_EQ(engine.request("player_frame", {{"index", index}, {"slot", 1}})["error"],
                  QStringLiteral("Frame %1 of cut.mov could not be decoded.").arg(index + 1));

    TestFolder dest;
    QJsonObject job = makeJob("QuickTime MOV", "1080p25", dest.path(), {{"clip", path, ""}});
    EXPECT_EQ(engine.call("convert", job, 120000)["failed"], 1);
    EXPECT_EQ(itemEvent(engine, "row1")["message"].toString(),
              QStringLiteral("%1 of %2 frames of cut.mov could not be decoded (frame%3 %4%5)")
                  .arg(clipFrames - held)
                  .arg(clipFrames)
                  .arg(clipFrames - held > 1 ? "s" : "")
                  .arg(held + 1)
                  .arg(clipFrames - held > 1 ? QStringLiteral("–%1").arg(clipFrames) : QString()));
    EXPECT_EQ(outputsIn(dest.path()), QStringList {});
}

TEST(DamagedSource, ThePlayerRefusesAnUndecodableFrameAndShowsTheOthers)
{
    EngineProcess engine;
    const QJsonObject info = engine.call("player_open", {{"path", clip("damaged.mov")}, {"slots", 2}});
    ASSERT_EQ(info["frames"], clipFrames);
    // The frames refused when played in order, and when stepped through backwards (a seek each time):
    // the same frames, each with its reason, and every other frame shown.
    auto refusedFrames = [&](bool backwards) {
        QList<int> refused;
        for (int i = 0; i < clipFrames; ++i) {
            const int index = backwards ? clipFrames - 1 - i : i;
            const QJsonObject reply = engine.request("player_frame", {{"index", index}, {"slot", index % 2}});
            if (reply["ok"] == true)
                continue;
            EXPECT_EQ(reply["error"],
                      QStringLiteral("Frame %1 of damaged.mov could not be decoded.").arg(index + 1));
            refused.prepend(index);
        }
        std::sort(refused.begin(), refused.end());
        return refused;
    };
    const QList<int> inOrder = refusedFrames(false);
    EXPECT_GE(inOrder.size(), 3);
    EXPECT_LT(inOrder.size(), clipFrames / 2);
    EXPECT_EQ(refusedFrames(true), inOrder);
}
