// Pictures whose rows are not a whole number of the scaler's vectors (36 and 40 pixels of R, G, B, A
// here; 1080 in a portrait clip) through the engine's real protocol: the player gives every column as
// the ffmpeg tool decodes it, and a conversion writes them without running past its pictures' memory
// (which once brought the engine down).
#include "EngineProcess.h"
#include "JobText.h"
#include "PlayerFixtures.h"
#include "TestFolder.h"

#include <QFileInfo>
#include <QJsonDocument>

#include <gtest/gtest.h>

using PlayerFixtures::compare;
using PlayerFixtures::Difference;
using PlayerFixtures::ffmpegFrames;
using PlayerFixtures::MappedBuffer;

TEST(PictureWidth, RowsOfPartVectorsPlayWholeAndConvert)
{
    const QStringList files {"WIDTH_36.mp4", "WIDTH_40.mp4"};
    for (const QString &file : files) {
        if (!QFileInfo::exists(testMedia(file)))
            GTEST_SKIP() << "no test media; run scripts/make-testmedia.sh first";
    }
    EngineProcess engine;
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        const QString path = testMedia(file);
        const QJsonObject clip = engine.call("player_open", {{"path", path}, {"slots", 2}});
        const int frames = clip["frames"].toInt();
        ASSERT_EQ(frames, 4);
        // 8-bit 4:2:0, read with the scaler's plain flags as the engine reads it.
        const std::vector<QByteArray> tool
            = ffmpegFrames(path, int64_t(clip["width"].toInt()) * clip["height"].toInt() * 4, {}, "bicubic");
        ASSERT_EQ(int(tool.size()), frames);
        MappedBuffer buffer(clip);
        ASSERT_TRUE(buffer.isMapped());
        for (int index = 0; index < frames; ++index) {
            const QJsonObject reply = engine.request("player_frame", {{"index", index}, {"slot", index % 2}});
            ASSERT_TRUE(reply["ok"].toBool()) << reply["error"].toString().toStdString();
            const Difference d = compare(buffer.slot(index % 2), tool[size_t(index)], 3);
            EXPECT_EQ(d.beyondSlack, 0) << "frame " << index << ", largest difference " << d.largest;
        }
        engine.call("player_close");
    }

    // Fitted into a standard's frame, and at their own size.
    for (const char *format : {"TGA Sequence", "QuickTime MOV"}) {
        SCOPED_TRACE(format);
        TestFolder dest;
        QList<JobRow> rows;
        for (const QString &file : files)
            rows.append({"clip", testMedia(file), ""});
        QJsonObject job = makeJob(format, "1080p25", dest.path(), rows);
        job["includeAudio"] = false;
        const QJsonObject result = engine.call("convert", job);
        EXPECT_EQ(result["converted"].toInt(), int(rows.size()))
            << QJsonDocument(result).toJson().toStdString();
    }
}
