/*
 * Checks that MediaSource::open accepts several kinds of input and reports each through
 * SourceInfo: a QuickTime clip, a TGA sequence reached through any member or its folder, a lone
 * TGA, and an SWS store reached through the file or its folder. Pictures are always fetched
 * through frameAt, which sizes a packed RGBA buffer from that info. Failures are compared as the
 * CommandError text that errorOf catches. Each test builds its own media in a temporary folder,
 * except the keyed clip, which is skipped when the prepared test media is absent.
 */
#include "media/MediaSource.h"
#include "core/CommandError.h"
#include "media/SwsFile.h"
#include "media/TgaWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

QString media(const char *name)
{
    return QDir(QStringLiteral(ORVANE_TESTMEDIA_DIR)).filePath(QLatin1String(name));
}

// Rows are packed with no padding, so a 320 × 180 clip gives a 230400-byte buffer and a stride of
// 1280.
Bytes frameAt(MediaSource &source, int64_t index)
{
    const SourceInfo &info = source.info();
    Bytes rgba(size_t(info.width) * info.height * 4);
    source.readFrame(index, rgba.data(), info.width * 4);
    return rgba;
}

// Only CommandError is caught, so any other exception leaves the test. A call that throws nothing
// yields the marker "(no error)", which matches no expected message.
std::string errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const CommandError &e) {
        return e.text().toStdString();
    }
    return "(no error)";
}

TEST(MediaSource, KeyedClipWithSound)
{
    if (!QFile::exists(media("BUG_ANIM.mov")))
        GTEST_SKIP() << "test media not made";
    auto source = MediaSource::open(media("BUG_ANIM.mov"));
    const SourceInfo &info = source->info();
    EXPECT_EQ(info.kind, QStringLiteral("mov"));
    EXPECT_EQ(info.name, QStringLiteral("BUG_ANIM.mov"));
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.height, 180);
    EXPECT_EQ(info.frames, 50);
    EXPECT_EQ(info.rateNum, 25);
    EXPECT_EQ(info.rateDen, 1);
    EXPECT_TRUE(info.hasKey);
    EXPECT_TRUE(info.hasAudio);
    EXPECT_TRUE(info.detail.startsWith(QStringLiteral("ProRes 4444"))) << info.detail.toStdString();

    // Reading every frame in order gives the reference that each later jump is compared against.
    // Frames 0 and 1 must differ, so a source stuck on one picture cannot pass.
    std::vector<Bytes> sequential;
    for (int64_t i = 0; i < info.frames; ++i)
        sequential.push_back(frameAt(*source, i));
    EXPECT_NE(sequential[0], sequential[1]);
    int lowAlpha = 255, highAlpha = 0;
    // Alpha is every fourth byte, starting at offset 3. The keyed first frame must span nearly the
    // whole range, from below 10 to above 245.
    for (size_t i = 3; i < sequential[0].size(); i += 4) {
        lowAlpha = std::min<int>(lowAlpha, sequential[0][i]);
        highAlpha = std::max<int>(highAlpha, sequential[0][i]);
    }
    EXPECT_LT(lowAlpha, 10);
    EXPECT_GT(highAlpha, 245);
    // Jumps back and forth land on the same pictures as reading in order; indices past the end clamp.
    for (int64_t index : {37, 3, 3, 4, 49, 0, 20, 21, 60, -5}) {
        // Out-of-range indices are expected to clamp, so 60 reads as frame 49 and -5 as frame 0.
        // The list reads 3 twice and then 4, and 20 then 21, so it covers rereading a frame and
        // reading the very next one after a jump.
        const int64_t want = std::clamp<int64_t>(index, 0, 49);
        EXPECT_EQ(frameAt(*source, index), sequential[size_t(want)]) << index;
    }

    int64_t samples = 0;
    double left = 0, right = 0;
    // The callback gets interleaved stereo, so n counts sample pairs, with left at even positions
    // and right at odd ones. The peak is kept separately for each channel.
    source->readAudio([&](const int16_t *s, int64_t n) {
        for (int64_t i = 0; i < n; ++i) {
            left = std::max(left, std::abs(double(s[2 * i])));
            right = std::max(right, std::abs(double(s[2 * i + 1])));
        }
        samples += n;
        return true;
    });
    // 50 frames at 25/1 last two seconds, so 96000 pairs means 48000 per second, with up to 1024
    // pairs of slack. The peaks are checked as fractions of 32768.
    EXPECT_NEAR(double(samples), 96000.0, 1024.0);
    EXPECT_NEAR(left / 32768.0, 0.5, 0.02);
    EXPECT_NEAR(right / 32768.0, 0.4, 0.02);
}

void writeFrame(const QString &path, int w, int h, uint8_t value, bool keyed = true)
{
    // Every byte, alpha included, holds value, so an 8 × 4 frame written with 20 reads back as 128
    // bytes of 20.
    const Bytes rgba(size_t(w) * h * 4, value);
    TgaWriter::write(path, rgba.data(), w, h, w * 4, keyed);
}

TEST(MediaSource, TgaSequenceFromAnyMemberOrItsFolder)
{
    QTemporaryDir dir;
    const QDir d(dir.path());
    // WIPE_0001 to WIPE_0003 hold 10, 20 and 30. Beside each lies a 4096-byte "._" file of zeros,
    // which must not be counted, because the sequence is still expected to have three frames.
    for (int i = 1; i <= 3; ++i) {
        writeFrame(
            d.filePath(QStringLiteral("WIPE_%1.tga").arg(i, 4, 10, QLatin1Char('0'))), 8, 4, uint8_t(i * 10));
        QFile side(d.filePath(QStringLiteral("._WIPE_%1.tga").arg(i, 4, 10, QLatin1Char('0'))));
        ASSERT_TRUE(side.open(QIODevice::WriteOnly));
        side.write(QByteArray(4096, '\0'));
    }
    // Opening through the middle member and through the folder must give the same result. Both
    // must name the sequence by the stem before the number and give the first member as its path.
    for (const QString &path : {d.filePath(QStringLiteral("WIPE_0002.tga")), dir.path()}) {
        auto source = MediaSource::open(path);
        const SourceInfo &info = source->info();
        EXPECT_EQ(info.kind, QStringLiteral("tga"));
        EXPECT_EQ(info.frames, 3);
        EXPECT_EQ(info.name, QStringLiteral("WIPE"));
        EXPECT_EQ(info.path, d.filePath(QStringLiteral("WIPE_0001.tga")));
        EXPECT_TRUE(info.hasKey);
        EXPECT_EQ(info.fps(), 25.0);
        EXPECT_EQ(frameAt(*source, 1), Bytes(8 * 4 * 4, 20));
    }

    // A plain first frame makes an unkeyed clip: a keyed frame later on still shows opaque.
    writeFrame(d.filePath(QStringLiteral("WIPE_0001.tga")), 8, 4, 10, false);
    auto plain = MediaSource::open(d.filePath(QStringLiteral("WIPE_0001.tga")));
    EXPECT_FALSE(plain->info().hasKey);
    // Frame 1 was written keyed with alpha 20, yet it reads fully opaque, because the unkeyed
    // first frame decides hasKey for the clip.
    const Bytes keyedLater = frameAt(*plain, 1);
    for (size_t i = 3; i < keyedLater.size(); i += 4)
        ASSERT_EQ(keyedLater[i], 255) << "pixel " << i / 4;

    // A frame of another size is refused rather than written past the caller's buffer.
    writeFrame(d.filePath(QStringLiteral("WIPE_0003.tga")), 9, 4, 30);
    // The clip is reopened after 0003 was rewritten at 9 × 4. The error comes only when frame 2 is
    // read, and it names both sizes.
    auto source = MediaSource::open(d.filePath(QStringLiteral("WIPE_0001.tga")));
    EXPECT_EQ(errorOf([&] { frameAt(*source, 2); }),
              "WIPE_0003.tga is 9×4, unlike the first frame of its sequence (8×4).");
}

TEST(MediaSource, LoneTgaStillsAndStoreClips)
{
    QTemporaryDir dir;
    const QDir d(dir.path());
    // A numbered file with no neighbours is a one-frame clip. It was written unkeyed with value
    // 99, so its first alpha must still read 255.
    writeFrame(d.filePath(QStringLiteral("STING0001.tga")), 4, 2, 99, false);
    auto lone = MediaSource::open(d.filePath(QStringLiteral("STING0001.tga")));
    EXPECT_EQ(lone->info().kind, QStringLiteral("tga"));
    EXPECT_EQ(lone->info().frames, 1);
    EXPECT_FALSE(lone->info().hasKey);
    EXPECT_EQ(frameAt(*lone, 0)[3], 255);

    StoreHeader header;
    header.width = 4;
    header.height = 2;
    header.hasKey = true;
    header.standard = QStringLiteral("1080i50");
    header.scan = 1;
    const QString sws = d.filePath(QStringLiteral("sub/77.SWS"));
    ASSERT_TRUE(d.mkdir(QStringLiteral("sub")));
    auto writer = SwsFile::create(sws, header);
    // Each 4 × 2 frame is 32 bytes, appended with a 16-byte row stride. appendSound is given 4 for
    // the 8 values, so its count is in stereo pairs.
    const Bytes frame(32, 7);
    writer->appendFrame(frame.data(), 16);
    writer->appendFrame(frame.data(), 16);
    const int16_t sound[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    writer->appendSound(sound, 4);
    writer->finish();
    // Opening the .SWS file itself and opening its folder must give the same two-frame keyed clip
    // with sound.
    for (const QString &path : {sws, d.filePath(QStringLiteral("sub"))}) {
        auto clip = MediaSource::open(path);
        const SourceInfo &info = clip->info();
        EXPECT_EQ(info.kind, QStringLiteral("sws"));
        EXPECT_EQ(info.frames, 2);
        EXPECT_EQ(info.scan, 1);
        EXPECT_TRUE(info.hasKey && info.hasAudio);
        EXPECT_EQ(info.detail, QStringLiteral("SWS 1080i50 · key"));
        EXPECT_EQ(frameAt(*clip, 1), frame);
    }
}

TEST(MediaSource, ErrorsNameTheFile)
{
    QTemporaryDir dir;
    const QDir d(dir.path());
    // Each temporary QFile is destroyed at the end of its statement, leaving a zero-byte file. The
    // folder nothing holds only a text file, so nothing in it is playable.
    QFile(d.filePath(QStringLiteral("empty.mov"))).open(QIODevice::WriteOnly);
    QFile(d.filePath(QStringLiteral("empty.tga"))).open(QIODevice::WriteOnly);
    ASSERT_TRUE(d.mkdir(QStringLiteral("nothing")));
    QFile(d.filePath(QStringLiteral("nothing/notes.txt"))).open(QIODevice::WriteOnly);
    EXPECT_EQ(errorOf([&] { MediaSource::open(d.filePath(QStringLiteral("gone.mov"))); }),
              "Could not read gone.mov: No such file or directory.");
    EXPECT_EQ(errorOf([&] { MediaSource::open(d.filePath(QStringLiteral("empty.mov"))); }),
              "empty.mov is not a clip this engine can read.");
    EXPECT_EQ(errorOf([&] { MediaSource::open(d.filePath(QStringLiteral("empty.tga"))); }),
              "empty.tga is empty.");
    EXPECT_EQ(errorOf([&] { MediaSource::open(d.filePath(QStringLiteral("nothing"))); }),
              "Nothing in nothing can be played.");
}

TEST(MediaSource, TgaTooShortForItsPictureIsRefusedBeforeAnyBuffer)
{
    // A damaged header claiming a huge picture once made the conversion allocate frames of that size.
    auto tga = [](int type, int w, int h, int depth, const Bytes &data) {
        // Width and height are stored as little-endian 16-bit values, so sizes past 255, such as
        // 8000, fit. The data bytes follow the 18-byte header directly.
        Bytes b(18, 0);
        b[2] = uint8_t(type);
        b[12] = uint8_t(w & 0xFF);
        b[13] = uint8_t(w >> 8);
        b[14] = uint8_t(h & 0xFF);
        b[15] = uint8_t(h >> 8);
        b[16] = uint8_t(depth);
        b[17] = 0x20;
        b.insert(b.end(), data.begin(), data.end());
        return b;
    };
    // whole.tga is 2 × 2 at 24 bits, which needs 12 data bytes, and short.tga has one fewer.
    // runs.tga covers its 200 pixels with a run of 128 (0xFF) and a run of 72 (0xC7); its last
    // pixel is stored as blue 5, green 6, red 7, hence red 7. huge.tga claims 8000 × 8000 but
    // carries a single run of 128 pixels, so it must be refused as cut short.
    const struct
    {
        const char *name;
        Bytes file;
        const char *error; // nullptr: opens
        int lastRed; // the last pixel's red when it opens
    } cases[] {
        {"whole.tga", tga(2, 2, 2, 24, Bytes(12, 9)), nullptr, 9},
        {"short.tga", tga(2, 2, 2, 24, Bytes(11, 9)), "short.tga is cut short.", 0},
        {"runs.tga", tga(10, 200, 1, 32, {0xFF, 1, 2, 3, 4, 0xC7, 5, 6, 7, 8}), nullptr, 7},
        {"huge.tga", tga(10, 8000, 8000, 32, {0xFF, 1, 2, 3, 4}), "huge.tga is cut short.", 0},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        const QString path = QDir(dir.path()).filePath(QLatin1String(c.name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char *>(c.file.data()), qint64(c.file.size()));
        f.close();
        if (c.error) {
            EXPECT_EQ(errorOf([&] { MediaSource::open(path); }), c.error);
            continue;
        }
        auto source = MediaSource::open(path);
        const Bytes rgba = frameAt(*source, 0);
        // The last pixel's red byte sits four bytes from the end of the packed buffer.
        EXPECT_EQ(rgba[rgba.size() - 4], c.lastRed) << c.name;
    }
}

} // namespace
