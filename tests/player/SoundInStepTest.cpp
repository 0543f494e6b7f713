// A clip's sound starts with the first picture it shows, through the engine's real protocol: in a MOV
// converted with its sound and in the player's sound alike, for every reason a clip's pictures start
// later than its container (an AVI of MPEG-4 Part 2 whose first chunk stands at the first place, a
// stream copy that begins before its first keyframe or recovery point, an edit list). The clips beep
// at each whole second of their source; a beep belongs as far after the clip's first picture as the
// source's second lies after that picture's time, as the ffmpeg tool lines them up.
#include "EngineProcess.h"
#include "JobText.h"
#include "PlayerFixtures.h"
#include "TestFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

using PlayerFixtures::compare;
using PlayerFixtures::ffmpegFrames;
using PlayerFixtures::MappedBuffer;

namespace {

struct Beeping
{
    const char *name;
    int rateNum;
    int rateDen;
    const char *movFps; // the clip's own rate, as a MOV is asked for it
    const char *source; // the file it was cut from; nullptr for a clip that is its own source
};

// scripts/make-testmedia.sh: a 0.1 s beep of 1 kHz at half scale at each whole second, MP3 in the AVIs,
// AAC in the others.
const std::vector<Beeping> mpeg4Clips {
    // A stream copy of packed Xvid from 1.3 s: its keyframe, picture 48 (1.92 s), stands at the
    // file's first place, 17 empty places before the chunks after it.
    {"XVID_SOUND_25_CUT.avi", 25, 1, "25", "XVID_SOUND_25.avi"},
    // The same of unpacked Xvid at 29.97 fps: the keyframe of picture 48 (1.60 s), 11 empty places.
    {"XVID_UNPACKED_2997_CUT.avi", 30000, 1001, "29.97", "XVID_UNPACKED_2997.avi"},
    // A stream copy of packed Xvid with open groups from 1.55 s, which begins before its first
    // keyframe, picture 48: the pictures before it are no frames.
    {"XVID_OPEN_25_CUT.avi", 25, 1, "25", "XVID_OPEN_25.avi"},
    // The files they were cut from, and the tool's own encoder, whose first chunks stand at the first
    // place before empty places too.
    {"XVID_SOUND_25.avi", 25, 1, "25", nullptr},
    {"XVID_UNPACKED_2997.avi", 30000, 1001, "29.97", nullptr},
    {"MPEG4_SOUND_50.avi", 50, 1, "50", nullptr},
};
// Stream copies of H.264 from 1.3 s: with B-frames, whose pictures start at the keyframe after the
// cut (1.44 s) or, cut before the file was read, at the keyframe before it (0.96 s; the MP4's edit
// list passes over the pictures before 1.3 s); and refreshed by stripes, whose pictures start at the
// recovery point after the cut (2.32 s).
const std::vector<Beeping> cutClips {
    {"SOUND_B_AFTER.mp4", 25, 1, "25", "SOUND_B.mp4"},
    {"SOUND_B_AFTER.mkv", 25, 1, "25", "SOUND_B.mp4"},
    {"SOUND_B_AFTER.ts", 25, 1, "25", "SOUND_B.mp4"},
    {"SOUND_B_BEFORE.mp4", 25, 1, "25", "SOUND_B.mp4"},
    {"SOUND_B_BEFORE.mkv", 25, 1, "25", "SOUND_B.mp4"},
    {"SOUND_B_BEFORE.ts", 25, 1, "25", "SOUND_B.mp4"},
    {"SOUND_REFRESH_AFTER.mov", 25, 1, "25", "SOUND_REFRESH.mp4"},
    {"SOUND_REFRESH_AFTER.mkv", 25, 1, "25", "SOUND_REFRESH.mp4"},
};

// The MP3 encoder's delay (23 ms) and a stream copy's sound, which starts at the MP3 frame (24 ms)
// where the copy starts, move a beep by up to a frame at 25 fps.
constexpr double slack = 0.040;

QString media(const char *name)
{
    return PlayerFixtures::testMedia(QLatin1String(name));
}

// Where each beep of the first sound of `path` starts, in seconds from the start of that sound, as
// the ffmpeg tool decodes it: the first sample past a third of full scale after 0.5 s of none.
std::vector<double> beepsOf(const QString &path)
{
    const QByteArray raw = PlayerFixtures::ffmpegOutput(
        {"-i", path, "-map", "0:a:0", "-ac", "1", "-ar", "48000", "-f", "s16le", "-"});
    const auto *samples = reinterpret_cast<const int16_t *>(raw.constData());
    const qsizetype count = raw.size() / 2;
    std::vector<double> beeps;
    qsizetype lastLoud = -48000;
    for (qsizetype i = 0; i < count; ++i) {
        if (std::abs(int(samples[i])) < 32768 / 3)
            continue;
        if (i - lastLoud > 24000)
            beeps.push_back(double(i) / 48000.0);
        lastLoud = i;
    }
    return beeps;
}

// The beeps of `sound` start where the clip's source puts them after its first picture, the source's
// picture `first`, every one that lies in the clip's `seconds`.
void inStep(
    const std::vector<double> &sound, const Beeping &clip, int first, double seconds, const char *where)
{
    const double firstAt = double(first) * clip.rateDen / clip.rateNum;
    std::vector<double> expected;
    for (int second = int(std::ceil(firstAt - slack)); second - firstAt + 0.1 <= seconds; ++second)
        expected.push_back(std::max(0.0, second - firstAt));
    ASSERT_EQ(sound.size(), expected.size()) << where;
    for (size_t i = 0; i < sound.size(); ++i)
        EXPECT_NEAR(sound[i], expected[i], slack) << where << ": beep " << i;
}

// Of `pictures`, the one `shown` is nearest.
size_t nearestOf(const QByteArray &shown, const std::vector<QByteArray> &pictures)
{
    size_t best = 0;
    for (size_t k = 1; k < pictures.size(); ++k) {
        if (compare(shown, pictures[k], 255).mean < compare(shown, pictures[best], 255).mean)
            best = k;
    }
    return best;
}

// The player's and a MOV's sound are in step with the clip's first picture. That picture is found
// among the tool's pictures of the clip (a picture of a recovery point's refresh is not yet whole, as
// the tool shows it), and placed in the source by the clip's last picture, which is whole.
void soundsFromItsFirstPicture(EngineProcess &engine, const Beeping &clip)
{
    SCOPED_TRACE(clip.name);
    const QString path = media(clip.name);
    const QJsonObject opened = engine.call("player_open", {{"path", path}, {"slots", 1}});
    const int frames = opened["frames"].toInt();
    const double seconds = double(frames) * clip.rateDen / clip.rateNum;
    const int64_t frameBytes = int64_t(opened["width"].toInt()) * opened["height"].toInt() * 4;
    const std::vector<QByteArray> own = ffmpegFrames(path, frameBytes);
    const std::vector<QByteArray> source = clip.source ? ffmpegFrames(media(clip.source), frameBytes) : own;
    ASSERT_FALSE(own.empty());
    ASSERT_FALSE(source.empty());
    MappedBuffer buffer(opened);
    ASSERT_TRUE(buffer.isMapped());
    const QJsonObject reply = engine.request("player_frame", {{"index", 0}, {"slot", 0}});
    ASSERT_TRUE(reply["ok"].toBool()) << reply["error"].toString().toStdString();
    const size_t shown = nearestOf(buffer.slot(0), own);
    ASSERT_LT(compare(buffer.slot(0), own[shown], 255).mean, 2.0)
        << "the first frame is none of the tool's pictures";
    const int first = int(nearestOf(own.back(), source)) - int(own.size() - 1) + int(shown);
    ASSERT_GE(first, 0);

    const QJsonObject audio = engine.call("player_audio", {}, TestWait::hangMs);
    inStep(beepsOf(audio["wav"].toString()), clip, first, seconds, "the player's sound");
    engine.call("player_close");

    TestFolder dest;
    QJsonObject job = makeJob("QuickTime MOV", "1080p25", dest.path(), {{"clip", path, ""}});
    job["movFPS"] = QLatin1String(clip.movFps);
    const QJsonObject result = engine.call("convert", job, TestWait::hangMs);
    ASSERT_EQ(result["converted"].toInt(), 1)
        << QJsonDocument(result["problems"].toArray()).toJson().toStdString();
    inStep(beepsOf(dest.file(QFileInfo(path).completeBaseName() + ".mov")), clip, first, seconds, "the MOV");
}

bool haveMedia(const std::vector<Beeping> &clips)
{
    return std::all_of(clips.begin(), clips.end(), [](const Beeping &clip) {
        return QFile::exists(media(clip.name)) && (!clip.source || QFile::exists(media(clip.source)));
    });
}

} // namespace

// Before, the cuts' sound started where the copy starts, 0.64 s and 0.33 s ahead of the keyframe their
// pictures start with, and each beep came that late; that of the cut before its first keyframe started
// 0.08 s after it, and each beep came that early.
TEST(SoundInStep, AStreamCopyOfAnMpeg4AviSoundsFromItsFirstPictureInTheMovAndThePlayer)
{
    if (!haveMedia(mpeg4Clips))
        GTEST_SKIP()
            << "no test media (or no libxvid in the ffmpeg tool); run scripts/make-testmedia.sh first";
    EngineProcess engine;
    for (const Beeping &clip : mpeg4Clips)
        soundsFromItsFirstPicture(engine, clip);
}

TEST(SoundInStep, AStreamCopyOfH264SoundsFromItsFirstKeyframeOrRecoveryPointInTheMovAndThePlayer)
{
    if (!haveMedia(cutClips))
        GTEST_SKIP() << "no test media; run scripts/make-testmedia.sh first";
    EngineProcess engine;
    for (const Beeping &clip : cutClips)
        soundsFromItsFirstPicture(engine, clip);
}
