// Damage that a clip's decoder or demuxer tells only in the libraries' log, through the engine's real
// protocol: DV blocks its decoder conceals, an Ogg page that fails its checksum, WebM and Matroska files
// whose demuxer cannot read on, a Matroska file cut short inside a block. Each fails its row naming
// frames traced to the ffmpeg tool's decode of it, at the clip's rate and at a change of rate, and the
// player refuses the same frames; the healthy clip it was made from converts. A file whose demuxer
// reports bytes it cannot read but loses no picture converts whole.
#include "ConvertFixtures.h"
#include "EngineProcess.h"
#include "SharedDestinationSupport.h"
#include "TestFolder.h"
#include "TestWait.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace {

// Each picture of `path` as the ffmpeg tool decodes it, by its time: its MD5.
std::map<qint64, QByteArray> toolPictures(const QString &path)
{
    QProcess tool;
    tool.setStandardInputFile(QProcess::nullDevice());
    tool.start("ffmpeg", {"-nostdin", "-v", "error", "-i", path, "-map", "0:v", "-f", "framemd5", "-"});
    tool.waitForFinished(TestWait::hangMs);
    std::map<qint64, QByteArray> pictures;
    for (const QByteArray &line : tool.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split(',');
        if (!line.startsWith('#') && fields.size() == 6)
            pictures[fields[1].trimmed().toLongLong()] = fields[5].trimmed();
    }
    return pictures;
}

// The frames (from 1) of a healthy clip, as the tool decodes it, that the tool's decode of its damaged
// copy lacks, and those it decodes otherwise.
struct Traced
{
    int frames = 0;
    std::set<int> missing;
    std::set<int> differing;
    std::set<int> hurt() const
    {
        std::set<int> all = missing;
        all.insert(differing.begin(), differing.end());
        return all;
    }
};
Traced traced(const QString &healthy, const QString &damaged)
{
    const std::map<qint64, QByteArray> whole = toolPictures(healthy);
    const std::map<qint64, QByteArray> hurt = toolPictures(damaged);
    Traced found;
    for (const auto &[time, picture] : whole) {
        ++found.frames;
        const auto there = hurt.find(time);
        if (there == hurt.end())
            found.missing.insert(found.frames);
        else if (there->second != picture)
            found.differing.insert(found.frames);
    }
    return found;
}

std::string listed(const std::set<int> &frames)
{
    QStringList all;
    for (const int frame : frames)
        all.append(QString::number(frame));
    return all.join(u' ').toStdString();
}

struct Case
{
    const char *file; // the healthy clip; its damaged copy is <stem>_DAMAGED.<extension>
    const char *rate; // its own rate
    const char *report; // what the tool says of the damaged copy
};
const Case cases[] = {
    {"DV_PAL.dv", "25", "Concealing bitstream errors"},
    {"THEORA_2997.ogv", "29.97", "CRC mismatch"},
    {"VP8_50.webm", "50", "invalid as first byte of an EBML number"},
    {"VP9_50.webm", "50", "invalid as first byte of an EBML number"},
    {"AV1_30.mkv", "30", "invalid as first byte of an EBML number"},
    {"H264_50.mkv", "50", "File ended prematurely"},
    // One picture lost: at 25 fps its frame is passed over, and the frames taken after it up to the
    // keyframe are named as frames that may depend on it.
    {"VP8_CLUSTERS_50.webm", "50", "invalid as first byte of an EBML number"},
};

class ReportedDamage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QFileInfo::exists(testMedia("CLUSTER_JUNK.mkv")))
            GTEST_SKIP() << "test media missing: bash scripts/make-testmedia.sh build";
    }
};

} // namespace

TEST_F(ReportedDamage, AClipWhoseDecoderConcealsOrWhoseContainerLosesPicturesFailsNamingTheFramesTheToolLacks)
{
    EngineProcess engine;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const QString healthy = testMedia(c.file);
        const QString damaged = testMedia(ConvertFixtures::damagedName(c.file));
        ASSERT_TRUE(ConvertFixtures::toolReports(damaged).contains(c.report));
        const Traced tool = traced(healthy, damaged);
        const std::set<int> hurt = tool.hurt();
        ASSERT_FALSE(hurt.empty());
        const QString name = QFileInfo(damaged).fileName();

        // At the clip's own rate every frame the tool cannot decode is named, and none that it decodes
        // as the healthy clip's; at 25 fps (a change of rate for all but DV) the frames taken of those.
        for (const bool ownRate : {true, false}) {
            SCOPED_TRACE(ownRate ? "at its own rate" : "as TGA at 1080p25");
            TestFolder dest;
            QJsonObject job = makeJob(ownRate ? "QuickTime MOV" : "TGA Sequence",
                                      "1080p25",
                                      dest.path(),
                                      {{"clip", damaged, ""}, {"clip", healthy, ""}});
            job["movFPS"] = c.rate;
            EXPECT_EQ(engine.call("convert", job, TestWait::hangMs)["failed"], 1);
            const QString message = lastItem(engine, 0, "row1")["message"].toString();
            EXPECT_TRUE(message.contains(QStringLiteral(" of %1 frames of %2 ").arg(tool.frames).arg(name)))
                << message.toStdString();
            const std::set<int> named = damageNamedIn(message).all();
            EXPECT_FALSE(named.empty()) << message.toStdString();
            EXPECT_TRUE(std::includes(hurt.begin(), hurt.end(), named.begin(), named.end()))
                << message.toStdString() << "; the tool: " << listed(hurt);
            if (ownRate) {
                EXPECT_TRUE(
                    std::includes(named.begin(), named.end(), tool.missing.begin(), tool.missing.end()))
                    << message.toStdString() << "; the tool lacks " << listed(tool.missing);
            }
            const QJsonObject whole = lastItem(engine, 0, "row2");
            EXPECT_EQ(whole["status"], "done") << whole["message"].toString().toStdString();
            EXPECT_EQ(outputsIn(dest.path()).size(), 1);
        }
    }
    EXPECT_TRUE(engine.strayLines().isEmpty());
}

TEST_F(ReportedDamage, ThePlayerListsTheFramesTheContainerListsAndRefusesThoseTheToolCannotDecode)
{
    EngineProcess engine;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const QString healthy = testMedia(c.file);
        const QString damaged = testMedia(ConvertFixtures::damagedName(c.file));
        const Traced tool = traced(healthy, damaged);
        const QString name = QFileInfo(damaged).fileName();
        const QJsonObject scanned = engine.call("scan", {{"paths", QJsonArray {damaged}}, {"current", ""}});
        EXPECT_EQ(scanned["items"].toArray().first().toObject()["frames"].toInt(), tool.frames);
        const QJsonObject opened = engine.call("player_open", {{"path", damaged}, {"slots", 2}});
        EXPECT_EQ(opened["frames"].toInt(), tool.frames);
        std::set<int> refused;
        for (int frame = 1; frame <= tool.frames; ++frame) {
            const QJsonObject reply
                = engine.request("player_frame", {{"index", frame - 1}, {"slot", frame % 2}});
            if (reply["ok"] == true)
                continue;
            refused.insert(frame);
            EXPECT_EQ(reply["error"].toString(),
                      QStringLiteral("Frame %1 of %2 could not be decoded.").arg(frame).arg(name));
        }
        const std::set<int> hurt = tool.hurt();
        EXPECT_FALSE(refused.empty());
        EXPECT_TRUE(std::includes(hurt.begin(), hurt.end(), refused.begin(), refused.end()))
            << "refused " << listed(refused) << "; the tool: " << listed(hurt);
        EXPECT_TRUE(std::includes(refused.begin(), refused.end(), tool.missing.begin(), tool.missing.end()))
            << "refused " << listed(refused) << "; the tool lacks " << listed(tool.missing);
    }
    EXPECT_TRUE(engine.strayLines().isEmpty());
}

TEST_F(ReportedDamage, AFileWhoseDemuxerReportsBytesItCannotReadButLosesNoPictureConvertsWhole)
{
    const QString junk = testMedia("CLUSTER_JUNK.mkv");
    ASSERT_TRUE(ConvertFixtures::toolReports(junk).contains("invalid as first byte of an EBML number"));
    const int frames = int(toolPictures(junk).size());
    ASSERT_EQ(frames, 100);
    EngineProcess engine;
    TestFolder dest;
    QJsonObject job = makeJob("TGA Sequence", "1080p25", dest.path(), {{"clip", junk, ""}});
    EXPECT_EQ(engine.call("convert", job, TestWait::hangMs)["converted"], 1);
    const QJsonObject item = lastItem(engine, 0, "row1");
    EXPECT_EQ(item["status"], "done") << item["message"].toString().toStdString();
    EXPECT_EQ(item["detail"], QStringLiteral("%1 frames").arg(frames));
    EXPECT_EQ(engine.call("player_open", {{"path", junk}, {"slots", 2}})["frames"].toInt(), frames);
    for (int frame = 0; frame < frames; frame += 7)
        EXPECT_EQ(engine.request("player_frame", {{"index", frame}, {"slot", 0}})["ok"], true) << frame;
}
