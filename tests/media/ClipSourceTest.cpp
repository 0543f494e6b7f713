#include "ClipFixture.h"

#include "core/CommandError.h"
#include "media/FrameUndecodable.h"
#include "media/MediaSource.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes frameAt(MediaSource &source, int64_t index)
{
    const SourceInfo &info = source.info();
    Bytes rgba(size_t(info.width) * info.height * 4);
    source.readFrame(index, rgba.data(), info.width * 4);
    return rgba;
}

// The grey a fixture frame k shows once decoded: limited-range luma 20 + 7k expanded to full range.
double greyOf(int k)
{
    return (20 + 7 * k - 16) * 255.0 / 219.0;
}

struct ClipCase
{
    const char *what;
    ClipSpec spec;
    bool hasKey;
};

TEST(ClipSource, EveryFrameIndexIsExactInOrderAndAfterJumps)
{
    ClipSpec intra;
    intra.pixelFormat = AV_PIX_FMT_YUVA444P10LE;
    ClipSpec reordered;
    reordered.codec = "mpeg4";
    reordered.gop = 12;
    reordered.bFrames = 2;
    ClipSpec sliced = reordered; // a decoder that works on one picture at a time
    sliced.codec = "mpeg2video";
    const std::vector<ClipCase> cases {
        {"keyframes only, with alpha", intra, true},
        {"keyframes every 12, reordered frames", reordered, false},
        {"reordered frames, one picture at a time", sliced, false},
    };
    QTemporaryDir dir;
    for (const ClipCase &c : cases) {
        const QString path = QDir(dir.path()).filePath(QStringLiteral("%1.mov").arg(c.spec.codec));
        ASSERT_TRUE(writeClip(path, c.spec)) << c.what;
        auto source = MediaSource::open(path);
        ASSERT_EQ(source->info().frames, 30) << c.what;
        EXPECT_EQ(source->info().hasKey, c.hasKey) << c.what;
        EXPECT_EQ(source->info().fps(), 25.0);

        std::vector<Bytes> sequential;
        for (int k = 0; k < 30; ++k) {
            sequential.push_back(frameAt(*source, k));
            const Bytes &f = sequential.back();
            EXPECT_NEAR(f[0], greyOf(k), 2.5) << c.what << " frame " << k;
            EXPECT_NEAR(f[3], c.hasKey ? 250 - 7 * k : 255, 1.0) << c.what << " frame " << k;
        }
        for (int64_t index : {25, 2, 2, 3, 29, 0, 13, 11, 12, 24, 1}) {
            EXPECT_EQ(frameAt(*source, index), sequential[size_t(index)]) << c.what << " jump to " << index;
        }
        // A fresh source whose first frame asked for is not frame 0.
        for (int64_t first : {1, 20}) {
            auto fresh = MediaSource::open(path);
            EXPECT_EQ(frameAt(*fresh, first), sequential[size_t(first)]) << c.what << " first read " << first;
            EXPECT_EQ(frameAt(*fresh, 0), sequential[0]) << c.what << " after " << first;
        }
    }
}

TEST(ClipSource, ACutFileListsEveryFrameAndDecodesThoseItHolds)
{
    QTemporaryDir dir;
    ClipSpec spec;
    spec.headerFirst = true;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("cut.mov"));
    ASSERT_TRUE(writeClip(path, spec));
    QFile file(path);
    ASSERT_TRUE(file.resize(file.size() * 6 / 10));
    auto source = MediaSource::open(path);
    // As many frames as its index lists (what a scan shows and a conversion counts), of which those
    // past the end never decode, nor are stood in for by another picture.
    ASSERT_EQ(source->info().frames, 30);
    int64_t held = 0;
    for (; held < 30; ++held) {
        try {
            EXPECT_NEAR(frameAt(*source, held)[0], greyOf(int(held)), 2.5) << held;
        } catch (const FrameUndecodable &) {
            break;
        }
    }
    EXPECT_GT(held, 5);
    EXPECT_LT(held, 30);
    for (int64_t k : {int64_t(29), held, int64_t(0), held - 1, held + 1}) {
        if (k >= held)
            EXPECT_THROW(frameAt(*source, k), FrameUndecodable) << k;
        else
            EXPECT_NEAR(frameAt(*source, k)[0], greyOf(int(k)), 2.5) << k;
    }

    // Without its index (written last) a cut file is no clip at all.
    spec.headerFirst = false;
    const QString tail = QDir(dir.path()).filePath(QStringLiteral("tail.mov"));
    ASSERT_TRUE(writeClip(tail, spec));
    QFile tailFile(tail);
    ASSERT_TRUE(tailFile.resize(tailFile.size() / 2));
    try {
        MediaSource::open(tail);
        ADD_FAILURE();
    } catch (const CommandError &e) {
        EXPECT_EQ(e.text(), QStringLiteral("tail.mov is not a clip this engine can read."));
    }
}

TEST(ClipSource, ADamagedSampleDescriptionDoesNotSetThePictureSize)
{
    // The picture size is taken from the MOV's sample description without decoding; a damaged one
    // once made every frame buffer that large (60000×60000: the engine ran out of memory).
    QTemporaryDir dir;
    for (const int claimed : {60000, 1000}) {
        const QString path = QDir(dir.path()).filePath(QStringLiteral("claims%1.mov").arg(claimed));
        ASSERT_TRUE(writeClip(path, ClipSpec {}));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        const qsizetype stsd = bytes.indexOf("stsd");
        ASSERT_GT(stsd, 0);
        const qsizetype size = stsd + 44; // width, height: 16-bit big-endian in the first entry
        ASSERT_EQ(bytes.mid(size, 4), QByteArray::fromHex("00400030"));
        for (int i = 0; i < 2; ++i) {
            bytes[size + 2 * i] = char(claimed >> 8);
            bytes[size + 2 * i + 1] = char(claimed & 0xFF);
        }
        ASSERT_TRUE(file.seek(0));
        ASSERT_EQ(file.write(bytes), bytes.size());
        file.close();

        auto source = MediaSource::open(path);
        EXPECT_EQ(source->info().width, 64) << claimed;
        EXPECT_EQ(source->info().height, 48) << claimed;
        EXPECT_NEAR(frameAt(*source, 3)[0], greyOf(3), 2.5) << claimed;
    }
}

TEST(ClipSource, ADecoderThatCannotStartFailsEveryFrameCleanly)
{
    // Raw 4:2:0 in a MOV opens (its headers are fine) but no decoder starts for it; the second frame
    // asked for once ran on a half-made decoder and crashed the engine.
    ClipSpec spec;
    spec.codec = "rawvideo";
    spec.pixelFormat = AV_PIX_FMT_YUV420P;
    spec.frames = 3;
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("raw.mov"));
    if (!writeClip(path, spec))
        GTEST_SKIP() << "rawvideo encoder missing";
    auto source = MediaSource::open(path);
    for (int64_t index : {0, 1, 2}) {
        try {
            frameAt(*source, index);
            ADD_FAILURE() << index;
        } catch (const CommandError &e) {
            EXPECT_EQ(e.text(), QStringLiteral("raw.mov could not be decoded.")) << index;
        }
    }
}

TEST(ClipSource, SoundBecomesStereoWithoutMixing)
{
    struct SoundCase
    {
        int channels;
        int left;
        int right;
    };
    QTemporaryDir dir;
    for (const SoundCase &c : {SoundCase {1, 1000, 1000}, SoundCase {3, 1000, -2000}}) {
        ClipSpec spec;
        spec.audioChannels = c.channels;
        const QString path = QDir(dir.path()).filePath(QStringLiteral("sound%1.mov").arg(c.channels));
        ASSERT_TRUE(writeClip(path, spec));
        auto source = MediaSource::open(path);
        ASSERT_TRUE(source->info().hasAudio);
        int64_t total = 0;
        int64_t wrong = 0;
        source->readAudio([&](const int16_t *s, int64_t n) {
            for (int64_t i = 0; i < n; ++i) {
                // The resampler eases in and out at the two ends of the sound.
                const bool middle = total + i > 200 && total + i < 57000;
                if (middle && (std::abs(s[2 * i] - c.left) > 2 || std::abs(s[2 * i + 1] - c.right) > 2))
                    ++wrong;
            }
            total += n;
            return true;
        });
        EXPECT_NEAR(double(total), 57600.0, 100.0) << c.channels;
        EXPECT_EQ(wrong, 0) << c.channels;
    }
}

TEST(ClipSource, StillsDecodeOnceWithOrWithoutKey)
{
    QTemporaryDir dir;
    const QString png = QDir(dir.path()).filePath(QStringLiteral("logo.png"));
    const QString jpeg = QDir(dir.path()).filePath(QStringLiteral("photo.JPG"));
    ASSERT_TRUE(writeImage(png, "png", 40, 30));
    ASSERT_TRUE(writeImage(jpeg, "mjpeg", 40, 30));
    for (const auto &[path, keyed] : {std::pair {png, true}, std::pair {jpeg, false}}) {
        auto source = MediaSource::open(path);
        const SourceInfo &info = source->info();
        EXPECT_EQ(info.kind, QStringLiteral("still"));
        EXPECT_EQ(info.frames, 1);
        EXPECT_EQ(info.width, 40);
        EXPECT_EQ(info.hasKey, keyed);
        EXPECT_FALSE(info.hasAudio);
        for (int64_t index : {0, 0, 3}) {
            const Bytes f = frameAt(*source, index);
            EXPECT_NEAR(f[0], 90, 2) << path.toStdString();
            EXPECT_EQ(f[3], keyed ? 180 : 255) << path.toStdString();
        }
    }
}

} // namespace
