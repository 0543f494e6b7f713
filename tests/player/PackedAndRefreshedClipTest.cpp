// Healthy clips whose pictures are not where their containers put them, through the engine's real
// protocol: Xvid AVIs with packed B-frames (their chunks are places, some without a picture, and a
// decoder brings pictures out on other chunks' places), and H.264 recordings cut in the middle of an
// intra refresh (the decoder is whole only from a recovery point on). Scan, the player and "convert"
// show the pictures the ffmpeg tool decodes, one frame each, at the clip's own rate and at a change of
// rate; a damaged picture of either kind still fails its row.
#include "EngineProcess.h"
#include "JobText.h"
#include "PlayerFixtures.h"
#include "TestFolder.h"
#include "TestWait.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

using PlayerFixtures::compare;
using PlayerFixtures::engineSwsFlags;
using PlayerFixtures::ffmpegFrames;
using PlayerFixtures::MappedBuffer;

namespace {

struct Recorded
{
    const char *name;
    int rateNum;
    int rateDen;
    const char *movFps; // the clip's own rate, as a MOV is asked for it
    int before = 0; // the tool's pictures before the clip's first frame
    int alsoAt = 0; // a further whole rate a MOV is asked for, 0: none
};

// XVID_*.avi: 192×108, 1 s; INTRA_REFRESH_*: 160×90, about 2.3 s (scripts/make-testmedia.sh).
const std::vector<Recorded> xvidClips {
    {"XVID_24.avi", 24, 1, "24"},
    {"XVID_2997.avi", 30000, 1001, "29.97"},
    {"XVID_50.avi", 50, 1, "50"},
    {"XVID_50_CUT_03.avi", 50, 1, "50"},
    // The tool's grey stand-in for what was cut off, and the ten pictures made of it before the
    // first keyframe.
    {"XVID_50_CUT_05.avi", 50, 1, "50", 11},
};
// Unpacked, with places left empty that stand for no picture (scripts/make-testmedia.sh): Xvid unpacked
// by the tool's bitstream filter, 5 s at 29.97 fps (also at 50 fps), the same without its index, and
// its stream copy from 1.3 s; the tool's own encoder with sound, 2 s at 50, 59.94 and 60 fps.
const std::vector<Recorded> unpackedXvidClips {
    {"XVID_UNPACKED_2997.avi", 30000, 1001, "29.97", 0, 50},
    {"XVID_UNPACKED_2997_NOINDEX.avi", 30000, 1001, "29.97"},
    {"XVID_UNPACKED_2997_CUT.avi", 30000, 1001, "29.97"},
};
const std::vector<Recorded> ownEncoderClips {
    {"MPEG4_SOUND_50.avi", 50, 1, "50"},
    {"MPEG4_SOUND_5994.avi", 60000, 1001, "59.94"},
    {"MPEG4_SOUND_60.avi", 60, 1, "60"},
};
const std::vector<Recorded> refreshedClips {
    {"INTRA_REFRESH_2997.mkv", 30000, 1001, "29.97"},
    {"INTRA_REFRESH_2997.mov", 30000, 1001, "29.97"},
    {"INTRA_REFRESH_50.mkv", 50, 1, "50"},
    {"INTRA_REFRESH_50.mov", 50, 1, "50"},
};

QString media(const char *name)
{
    return PlayerFixtures::testMedia(QLatin1String(name));
}

bool haveMedia(const std::vector<Recorded> &clips)
{
    return std::all_of(
        clips.begin(), clips.end(), [](const Recorded &clip) { return QFile::exists(media(clip.name)); });
}

// The tool's picture, within what a colour conversion changes (the pictures beside it differ by ten
// levels and more on average).
::testing::AssertionResult samePicture(const QByteArray &shown, const QByteArray &tool)
{
    const PlayerFixtures::Difference d = compare(shown, tool, 255);
    if (d.mean < 2.0 && d.largest <= 24)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "mean difference " << d.mean << ", largest " << d.largest;
}

// A written frame is nearest the tool's picture `own` of all the pictures (a ProRes round trip moves
// single pixels of these sharp pictures by tens of levels, so only the mean tells).
::testing::AssertionResult nearest(const QByteArray &written, const std::vector<QByteArray> &tool, size_t own)
{
    const double ownMean = compare(written, tool[own], 255).mean;
    for (size_t other = 0; other < tool.size(); ++other) {
        const double mean = compare(written, tool[other], 255).mean;
        if (other != own && mean <= ownMean)
            return ::testing::AssertionFailure() << "nearer picture " << other << " (" << mean << ") than "
                                                 << own << " (" << ownMean << ")";
    }
    if (ownMean >= 2.0)
        return ::testing::AssertionFailure() << "mean difference " << ownMean << " from picture " << own;
    return ::testing::AssertionSuccess();
}

// Scan, the player in order, after a jump back and in a shuffled order, and conversions to MOV at the
// clip's rate, at 25 fps and at its further rate: the frames are the tool's pictures as it decodes
// them, one frame each, and at R fps output frame n shows picture ⌊n × rate ÷ R⌋.
void showsTheToolsPictures(EngineProcess &engine, const Recorded &clip)
{
    SCOPED_TRACE(clip.name);
    const QString path = media(clip.name);
    const QJsonObject opened = engine.call("player_open", {{"path", path}, {"slots", 2}});
    const int64_t frameBytes = int64_t(opened["width"].toInt()) * opened["height"].toInt() * 4;
    // As the engine reads 8-bit 4:2:0 (the player), and beside a MOV made of its decoder's YUV.
    std::vector<QByteArray> tool = ffmpegFrames(path, frameBytes, {}, "bicubic");
    std::vector<QByteArray> exact = ffmpegFrames(path, frameBytes, {}, engineSwsFlags);
    ASSERT_GT(int(tool.size()), clip.before);
    tool.erase(tool.begin(), tool.begin() + clip.before);
    exact.erase(exact.begin(), exact.begin() + clip.before);
    const int pictures = int(tool.size());
    ASSERT_GE(pictures, 10);
    EXPECT_EQ(opened["frames"].toInt(), pictures);
    EXPECT_DOUBLE_EQ(opened["fps"].toDouble(), double(clip.rateNum) / clip.rateDen);
    const QJsonObject scanned = engine.call("scan", {{"paths", QJsonArray {path}}, {"current", ""}});
    EXPECT_EQ(scanned["items"].toArray().first().toObject()["frames"].toInt(), pictures);

    MappedBuffer buffer(opened);
    ASSERT_TRUE(buffer.isMapped());
    std::vector<int> order(static_cast<size_t>(pictures));
    std::iota(order.begin(), order.end(), 0);
    std::vector<int> shuffled = order;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(52));
    order.insert(order.end(), {pictures - 1, 2, 0, 1});
    order.insert(order.end(), shuffled.begin(), shuffled.end());
    int wrong = 0;
    for (size_t step = 0; step < order.size(); ++step) {
        const int index = order[step];
        const int slot = int(step % 2);
        const QJsonObject reply = engine.request("player_frame", {{"index", index}, {"slot", slot}});
        ASSERT_TRUE(reply["ok"].toBool()) << index << ": " << reply["error"].toString().toStdString();
        const ::testing::AssertionResult same = samePicture(buffer.slot(slot), tool[size_t(index)]);
        if (!same && ++wrong <= 3)
            ADD_FAILURE() << "player frame " << index << " (step " << step << "): " << same.message();
    }
    EXPECT_EQ(wrong, 0) << "player frames of " << order.size();
    engine.call("player_close");

    std::vector<int> rates {0, 25}; // 0: the clip's own
    if (clip.alsoAt)
        rates.push_back(clip.alsoAt);
    for (const int rate : rates) {
        const bool ownRate = rate == 0;
        SCOPED_TRACE(ownRate ? std::string("at its own rate") : "at " + std::to_string(rate) + " fps");
        TestFolder dest;
        QJsonObject job = makeJob("QuickTime MOV", "1080p25", dest.path(), {{"clip", path, ""}});
        job["movFPS"] = ownRate ? QString::fromLatin1(clip.movFps) : QString::number(rate);
        job["includeAudio"] = false;
        const QJsonObject result = engine.call("convert", job);
        ASSERT_EQ(result["converted"].toInt(), 1)
            << QJsonDocument(result["problems"].toArray()).toJson().toStdString();
        const std::vector<QByteArray> written = ffmpegFrames(
            dest.file(QFileInfo(path).completeBaseName() + ".mov"), frameBytes, {}, engineSwsFlags);
        // At another rate: as many frames as cover the pictures' length, frame n showing the picture on
        // screen at its time.
        const int64_t num = ownRate ? 1 : int64_t(clip.rateNum);
        const int64_t den = ownRate ? 1 : int64_t(clip.rateDen) * rate;
        EXPECT_EQ(int64_t(written.size()), (pictures * den + num - 1) / num);
        wrong = 0;
        for (size_t n = 0; n < written.size(); ++n) {
            const size_t picture = size_t(std::min<int64_t>(int64_t(n) * num / den, pictures - 1));
            const ::testing::AssertionResult same = nearest(written[n], exact, picture);
            if (!same && ++wrong <= 3)
                ADD_FAILURE() << "output frame " << n << ": " << same.message();
        }
        EXPECT_EQ(wrong, 0) << "output frames of " << written.size();
    }
}

} // namespace

// The chunks hold a picture each where the encoder packed none; a B-frame packed behind a P-frame, a
// not-coded picture in its place, an empty chunk for each picture held back (also in mid-stream, where
// the encoder took two B-frames), and at the end of XVID_24 and XVID_50 a packed B-frame that no
// chunk brings out. The tool shows 22, 29 and 48 pictures where the files list 24, 30 and 50 places.
// Of the copies cut from XVID_50, the one cut at a keyframe leaves out the B-frame packed behind it,
// which refers to what was cut off; the one that begins with P-frames starts at its first keyframe,
// where the tool shows its decoder's grey stand-in for what was cut off first, and the pictures made
// of it.
TEST(PackedBFrames, AnXvidAviShowsTheToolsPicturesOneFrameEachAtItsRateAndAt25)
{
    if (!haveMedia(xvidClips))
        GTEST_SKIP()
            << "no test media (or no libxvid in the ffmpeg tool); run scripts/make-testmedia.sh first";
    EngineProcess engine;
    for (const Recorded &clip : xvidClips)
        showsTheToolsPictures(engine, clip);
}

// Unpacked, as the tool's own encoder writes an AVI of MPEG-4 Part 2 (MPEG4_GAPS.avi): each chunk holds
// the picture of its place, and the places of the pictures dropped before it was encoded (frames 2–3
// and 41–43) are empty, where the tool shows the picture before again; a group header at each keyframe
// sets the seconds the pictures' own times count from. The player and a conversion show the tool's
// frames at 25 fps, 75 in all.
TEST(UnpackedMpeg4, AnAviWithDroppedPicturesShowsThePictureBeforeInTheirPlaces)
{
    const QString path = media("MPEG4_GAPS.avi");
    if (!QFile::exists(path))
        GTEST_SKIP() << "no test media; run scripts/make-testmedia.sh first";
    EngineProcess engine;
    const QJsonObject opened = engine.call("player_open", {{"path", path}, {"slots", 1}});
    const int64_t frameBytes = int64_t(opened["width"].toInt()) * opened["height"].toInt() * 4;
    const std::vector<QByteArray> tool = ffmpegFrames(path, frameBytes, "fps=25", "bicubic");
    const std::vector<QByteArray> exact = ffmpegFrames(path, frameBytes, "fps=25", engineSwsFlags);
    ASSERT_EQ(tool.size(), 75u);
    EXPECT_EQ(opened["frames"].toInt(), 75);
    MappedBuffer buffer(opened);
    ASSERT_TRUE(buffer.isMapped());
    int wrong = 0;
    for (int index = 0; index < 75; ++index) {
        const QJsonObject reply = engine.request("player_frame", {{"index", index}, {"slot", 0}});
        ASSERT_TRUE(reply["ok"].toBool()) << index << ": " << reply["error"].toString().toStdString();
        const ::testing::AssertionResult same = samePicture(buffer.slot(0), tool[size_t(index)]);
        if (!same && ++wrong <= 3)
            ADD_FAILURE() << "player frame " << index << ": " << same.message();
    }
    EXPECT_EQ(wrong, 0);
    engine.call("player_close");

    TestFolder dest;
    QJsonObject job = makeJob("QuickTime MOV", "1080p25", dest.path(), {{"clip", path, ""}});
    const QJsonObject result = engine.call("convert", job);
    ASSERT_EQ(result["converted"].toInt(), 1)
        << QJsonDocument(result["problems"].toArray()).toJson().toStdString();
    const std::vector<QByteArray> written
        = ffmpegFrames(dest.file("MPEG4_GAPS.mov"), frameBytes, {}, engineSwsFlags);
    ASSERT_EQ(written.size(), 75u);
    wrong = 0;
    for (size_t n = 0; n < written.size(); ++n) {
        const double mean = compare(written[n], exact[n], 255).mean;
        if (mean >= 2.0 && ++wrong <= 3)
            ADD_FAILURE() << "output frame " << n << ": mean difference " << mean;
    }
    EXPECT_EQ(wrong, 0);
}

// Each chunk holds one picture, and the places left empty are no pictures: where the encoder held
// pictures back (at the start, and before a B-frame), where the sound's start moved the pictures on,
// and, in the stream copy, the places between its keyframe, which the muxer wrote at the first place,
// and the chunks after it. The pictures' own times put picture k on frame k, but for the B-frame the
// encoder held back before its last picture and never gave back, which is no frame: the tool shows
// 148 pictures (with or without the index) and 100 of the copy, where the files have 151 and 112
// places.
TEST(UnpackedMpeg4, PlacesLeftEmptyForNoPictureAreNoFramesAtItsRateAndAtOthers)
{
    if (!haveMedia(unpackedXvidClips))
        GTEST_SKIP()
            << "no test media (or no libxvid in the ffmpeg tool); run scripts/make-testmedia.sh first";
    EngineProcess engine;
    for (const Recorded &clip : unpackedXvidClips)
        showsTheToolsPictures(engine, clip);
}

// The same of the tool's own encoder with sound, whose sound's start moves the pictures a place on:
// the tool shows 100, 120 and 120 pictures where the files have 101, 121 and 121 places.
TEST(UnpackedMpeg4, PlacesLeftEmptyByTheSoundsStartAreNoFramesAtItsRateAndAt25)
{
    if (!haveMedia(ownEncoderClips))
        GTEST_SKIP() << "no test media; run scripts/make-testmedia.sh first";
    EngineProcess engine;
    for (const Recorded &clip : ownEncoderClips)
        showsTheToolsPictures(engine, clip);
}

// MPEG4_SOUND_50.avi with the same clip in negative joined after it by a stream copy: the pictures' own
// times start anew half way, and the second clip's pictures follow the first's, 200 in all, as the
// tool shows them.
TEST(UnpackedMpeg4, ClipsJoinedEndToEndShowTheirPicturesInTurn)
{
    const Recorded joined {"MPEG4_SOUND_50_JOINED.avi", 50, 1, "50"};
    if (!haveMedia({joined}))
        GTEST_SKIP() << "no test media; run scripts/make-testmedia.sh first";
    EngineProcess engine;
    showsTheToolsPictures(engine, joined);
}

// No picture after the first is an IDR picture; the cut starts at a recovery point, eight pictures
// before the decoder is whole again, and a stream copy that keeps the sound gives the MOV an edit list.
TEST(IntraRefresh, ARecordingCutMidRefreshStartsAtItsRecoveryPointAtItsRateAndAt25)
{
    if (!haveMedia(refreshedClips))
        GTEST_SKIP() << "no test media; run scripts/make-testmedia.sh first";
    EngineProcess engine;
    for (const Recorded &clip : refreshedClips)
        showsTheToolsPictures(engine, clip);
}

namespace {

// What the ffmpeg tool logs while it decodes every picture of `path`.
QString toolLog(const QString &path)
{
    QProcess tool;
    tool.setStandardInputFile(QProcess::nullDevice());
    tool.start("ffmpeg", {"-nostdin", "-v", "info", "-i", path, "-f", "null", "-"});
    tool.waitForFinished(TestWait::hangMs);
    return QString::fromUtf8(tool.readAllStandardError());
}

// The picture packets of `path` in file order: where each lies and how long it is.
std::vector<std::pair<qint64, qint64>> packetsOf(const QString &path)
{
    QProcess probe;
    probe.start(
        "ffprobe",
        {"-v", "error", "-select_streams", "v", "-show_entries", "packet=pos,size", "-of", "csv=p=0", path});
    probe.waitForFinished(TestWait::hangMs);
    std::vector<std::pair<qint64, qint64>> packets;
    for (const QByteArray &line : probe.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() == 2)
            packets.emplace_back(fields[1].toLongLong(), fields[0].toLongLong());
    }
    std::sort(packets.begin(), packets.end());
    return packets;
}

struct Damage
{
    const char *label;
    const char *clip;
    QStringList rates; // the rates a MOV of it is asked for at, each of which takes a damaged frame
    // Where in the file the damage goes, from its picture packets (empty when the clip is not as made).
    std::function<std::pair<qint64, qint64>(const QByteArray &,
                                            const std::vector<std::pair<qint64, qint64>> &)>
        where;
};

} // namespace

// Bits flipped in one picture, at the first of a fixed list of places where the tool conceals
// macroblocks: a B-frame packed behind a P-frame in an Xvid chunk (at the clip's rate: nothing refers
// to it, so a change of rate that passes it over takes no damaged frame), a P-frame of the same file,
// and a picture after the recovery point of an intra-refreshed cut (at its rate and at 25 fps, whose
// frames after it are decoded from it). Each conversion fails its row naming frames; none is written.
TEST(PackedAndRefreshed, ADamagedPictureOfEitherKindFailsItsRow)
{
    if (!haveMedia(xvidClips) || !haveMedia(refreshedClips))
        GTEST_SKIP() << "no test media; run scripts/make-testmedia.sh first";
    const QByteArray vop("\x00\x00\x01\xb6", 4);
    // The packed B-frame: the second picture of the tenth chunk that holds two.
    auto packedB = [&](const QByteArray &bytes, const std::vector<std::pair<qint64, qint64>> &packets) {
        int twos = 0;
        for (const auto &[pos, size] : packets) {
            const QByteArray chunk = bytes.mid(pos, size);
            const qsizetype second = chunk.indexOf(vop, chunk.indexOf(vop) + 4);
            if (second > 0 && ++twos == 10)
                return std::pair<qint64, qint64> {pos + second, size - second};
        }
        return std::pair<qint64, qint64> {0, 0};
    };
    // A chunk that holds one coded P-frame, 30 chunks in.
    auto pFrame = [&](const QByteArray &bytes, const std::vector<std::pair<qint64, qint64>> &packets) {
        for (size_t i = 30; i < packets.size(); ++i) {
            const auto [pos, size] = packets[i];
            const QByteArray chunk = bytes.mid(pos, size);
            const qsizetype first = chunk.indexOf(vop);
            if (size > 64 && first >= 0 && chunk.indexOf(vop, first + 4) < 0
                && (uchar(chunk[first + 4]) >> 6) == 1)
                return std::pair<qint64, qint64> {pos + first, size - first};
        }
        return std::pair<qint64, qint64> {0, 0};
    };
    // The fortieth picture of the cut, well past its recovery point.
    auto afterRecovery = [](const QByteArray &, const std::vector<std::pair<qint64, qint64>> &packets) {
        return packets.size() > 40 ? packets[40] : std::pair<qint64, qint64> {0, 0};
    };
    const std::vector<Damage> damages {
        {"a packed B-frame", "XVID_50.avi", {"50"}, packedB},
        {"a P-frame", "XVID_50.avi", {"50", "25"}, pFrame},
        {"a picture after the recovery point", "INTRA_REFRESH_50.mkv", {"50", "25"}, afterRecovery},
        {"a picture after the recovery point of a MOV",
         "INTRA_REFRESH_2997.mov",
         {"29.97", "25"},
         afterRecovery},
    };
    TestFolder folder;
    EngineProcess engine;
    for (const Damage &damage : damages) {
        SCOPED_TRACE(damage.label);
        const QString whole = media(damage.clip);
        QFile file(whole);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const auto [from, size] = damage.where(bytes, packetsOf(whole));
        ASSERT_GT(size, 40) << damage.clip << " is not as made";
        const QString damaged = folder.file(QStringLiteral("damaged-%1").arg(QLatin1String(damage.clip)));
        bool concealed = false;
        for (int attempt = 0; attempt < 20 && !concealed; ++attempt) {
            QByteArray flipped = bytes;
            for (qint64 at = from + 12 + attempt; at < from + size; at += 37 + 3 * attempt)
                flipped[at] ^= 0x10;
            QFile out(damaged);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(flipped);
            out.close();
            concealed = toolLog(damaged).contains("concealing");
        }
        ASSERT_TRUE(concealed) << "the tool conceals nothing for any damage of " << damage.clip;
        for (const QString &fps : damage.rates) {
            TestFolder dest;
            QJsonObject job = makeJob("QuickTime MOV", "1080p25", dest.path(), {{"clip", damaged, ""}});
            job["movFPS"] = fps;
            const QJsonObject result = engine.call("convert", job);
            EXPECT_EQ(result["failed"].toInt(), 1) << fps.toStdString() << " fps";
            EXPECT_TRUE(result["problems"].toArray().first().toString().contains("could not be decoded"))
                << fps.toStdString()
                << " fps: " << QJsonDocument(result["problems"].toArray()).toJson().toStdString();
            EXPECT_FALSE(QFileInfo::exists(dest.file(QFileInfo(damaged).completeBaseName() + ".mov")));
        }
    }
}
