// A clip's sound starts with the first picture it shows, through the engine's real protocol: in a MOV
// converted with its sound and in the player's sound alike. The clips beep at each whole second of
// their source; a beep belongs as far after the clip's first picture as the source's second lies after
// that picture's time.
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

namespace {

struct Beeping
{
    const char *name;
    int rateNum;
    int rateDen;
    const char *movFps; // the clip's own rate, as a MOV is asked for it
    const char *source; // the file it was cut from; nullptr for a clip that is its own source
    int first; // the source's picture that the clip shows first
};

// scripts/make-testmedia.sh: a 0.1 s beep of 1 kHz at half scale at each whole second, MP3.
const std::vector<Beeping> clips {
    // A stream copy of packed Xvid from 1.3 s: its keyframe, picture 48 (1.92 s), stands at the
    // file's first place, 17 empty places before the chunks after it.
    {"XVID_SOUND_25_CUT.avi", 25, 1, "25", "XVID_SOUND_25.avi", 48},
    // The same of unpacked Xvid at 29.97 fps: the keyframe of picture 48 (1.60 s), 11 empty places.
    {"XVID_UNPACKED_2997_CUT.avi", 30000, 1001, "29.97", "XVID_UNPACKED_2997.avi", 48},
    // The files they were cut from, and the tool's own encoder, whose first chunks stand at the first
    // place before empty places too.
    {"XVID_SOUND_25.avi", 25, 1, "25", nullptr, 0},
    {"XVID_UNPACKED_2997.avi", 30000, 1001, "29.97", nullptr, 0},
    {"MPEG4_SOUND_50.avi", 50, 1, "50", nullptr, 0},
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

// The beeps of `sound` start where the clip's source puts them after its first picture, every one
// that lies in the clip's `seconds`.
void inStep(const std::vector<double> &sound, const Beeping &clip, double seconds, const char *where)
{
    const double firstAt = double(clip.first) * clip.rateDen / clip.rateNum;
    std::vector<double> expected;
    for (int second = int(std::ceil(firstAt - slack)); second - firstAt + 0.1 <= seconds; ++second)
        expected.push_back(std::max(0.0, second - firstAt));
    ASSERT_EQ(sound.size(), expected.size()) << where;
    for (size_t i = 0; i < sound.size(); ++i)
        EXPECT_NEAR(sound[i], expected[i], slack) << where << ": beep " << i;
}

} // namespace

// Before, the cuts' sound started where the copy starts, 0.64 s and 0.33 s ahead of the keyframe their
// pictures start with, and each beep came that late.
TEST(SoundInStep, AStreamCopyOfAnMpeg4AviSoundsFromItsFirstPictureInTheMovAndThePlayer)
{
    for (const Beeping &clip : clips) {
        if (!QFile::exists(media(clip.name)))
            GTEST_SKIP()
                << "no test media (or no libxvid in the ffmpeg tool); run scripts/make-testmedia.sh first";
    }
    EngineProcess engine;
    for (const Beeping &clip : clips) {
        SCOPED_TRACE(clip.name);
        const QString path = media(clip.name);
        const QJsonObject opened = engine.call("player_open", {{"path", path}, {"slots", 2}});
        const int frames = opened["frames"].toInt();
        const double seconds = double(frames) * clip.rateDen / clip.rateNum;
        if (clip.source) {
            const int64_t frameBytes = int64_t(opened["width"].toInt()) * opened["height"].toInt() * 4;
            const std::vector<QByteArray> cut = ffmpegFrames(path, frameBytes);
            const std::vector<QByteArray> source = ffmpegFrames(media(clip.source), frameBytes);
            ASSERT_GT(source.size(), size_t(clip.first));
            ASSERT_FALSE(cut.empty());
            EXPECT_LT(compare(cut.front(), source[size_t(clip.first)], 255).mean, 2.0)
                << "the cut does not begin with the source's picture " << clip.first;
        }
        const QJsonObject audio = engine.call("player_audio", {}, TestWait::hangMs);
        inStep(beepsOf(audio["wav"].toString()), clip, seconds, "the player's sound");
        engine.call("player_close");

        TestFolder dest;
        QJsonObject job = makeJob("QuickTime MOV", "1080p25", dest.path(), {{"clip", path, ""}});
        job["movFPS"] = QLatin1String(clip.movFps);
        const QJsonObject result = engine.call("convert", job, TestWait::hangMs);
        ASSERT_EQ(result["converted"].toInt(), 1)
            << QJsonDocument(result["problems"].toArray()).toJson().toStdString();
        inStep(beepsOf(dest.file(QFileInfo(path).completeBaseName() + ".mov")), clip, seconds, "the MOV");
    }
}
