/*
 * Builds WAV files byte by byte to check what WavFile::parse accepts, how it reports sample kind,
 * rate, channels and frame count, and what it refuses. It then drives ClipSound on a two-second
 * silent file to check that duration, volume and position stay in range around play, pause and
 * stop.
 */
#include "Orvane/platform/ClipSound.h"
#include "Orvane/platform/WavFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

QByteArray le16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// RIFF chunks start on even offsets, so an odd body gets a zero pad byte that its size field does
// not count; the "LIST" case below depends on the parser skipping it.
QByteArray chunk(const char *id, const QByteArray &body)
{
    QByteArray out = QByteArray(id, 4) + le32(quint32(body.size())) + body;
    if (body.size() % 2)
        out += '\0';
    return out;
}

QByteArray fmt(quint16 format, quint16 channels, quint32 rate, quint16 bits)
{
    // Block align is bytes per frame, for example 2 channels × 16 bits / 8 = 4, and the byte rate
    // is rate × block.
    const quint16 block = quint16(channels * bits / 8);
    return chunk("fmt ",
                 le16(format) + le16(channels) + le32(rate) + le32(rate * block) + le16(block) + le16(bits));
}

QByteArray riff(const QByteArray &chunks)
{
    return QByteArray("RIFF") + le32(quint32(4 + chunks.size())) + "WAVE" + chunks;
}

} // namespace

TEST(WavFile, ReadsThePcmKinds)
{
    // A WAVE_FORMAT_EXTENSIBLE body: tag 0xfffe, then 22 extra bytes whose sub-format begins with
    // code 3; the other 14 bytes are filler, so float must be taken from that leading code alone.
    QByteArray extensible = le16(0xfffe) + le16(2) + le32(44100) + le32(44100 * 8) + le16(8) + le16(32)
                            + le16(22) + le16(32) + le32(3) + le16(3)
                            + QByteArray(14, '\x01'); // float sub-format
    const struct Case
    {
        const char *what;
        QByteArray bytes;
        WavFile::Sample sample;
        int rate, channels;
        qint64 frames;
    } cases[] = {
        {"16-bit stereo",
         riff(fmt(1, 2, 48000, 16) + chunk("data", QByteArray(48000 * 4, '\0'))),
         WavFile::Sample::int16,
         48000,
         2,
         48000},
        {"8-bit mono after an odd chunk",
         riff(chunk("LIST", "abc") + fmt(1, 1, 8000, 8) + chunk("data", "12345")),
         WavFile::Sample::uint8,
         8000,
         1,
         5},
        {"32-bit float",
         riff(fmt(3, 1, 96000, 32) + chunk("data", QByteArray(16, '\0'))),
         WavFile::Sample::float32,
         96000,
         1,
         4},
        {"extensible float",
         riff(chunk("fmt ", extensible) + chunk("data", QByteArray(24, '\0'))),
         WavFile::Sample::float32,
         44100,
         2,
         3},
        // A writer that stopped early: the data chunk claims more than the file holds.
        {"cut short",
         riff(fmt(1, 2, 48000, 16)) + "data" + le32(4000) + QByteArray(10, '\0'),
         WavFile::Sample::int16,
         48000,
         2,
         2},
    };
    // Frame counts are data bytes over block align: 24 / 8 = 3 for the extensible case. In the
    // cut-short case only the 10 bytes present count, giving 10 / 4 = 2 with the partial frame
    // dropped, and its RIFF size covers only the format chunk.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto wav = WavFile::parse(c.bytes);
        ASSERT_TRUE(wav);
        EXPECT_EQ(wav->sample, c.sample);
        EXPECT_EQ(wav->sampleRate, c.rate);
        EXPECT_EQ(wav->channels, c.channels);
        EXPECT_EQ(wav->frameCount(), c.frames);
    }

    // 24-bit samples widen to 32 bits, the value in the upper three bytes.
    const auto wide = WavFile::parse(
        riff(fmt(1, 1, 48000, 24) + chunk("data", QByteArray("\x01\x02\x03\x04\x05\x06", 6))));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->sample, WavFile::Sample::int32);
    // The three bytes 01 02 03 become the little-endian word 00 01 02 03, a zero low byte under
    // the original value.
    EXPECT_EQ(wide->data, QByteArray("\x00\x01\x02\x03\x00\x04\x05\x06", 8));
}

TEST(WavFile, RefusesWhatItCannotPlay)
{
    const struct Case
    {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"not a RIFF file", QByteArray("hello world, this is not sound")},
        {"no data chunk", riff(fmt(1, 2, 48000, 16))},
        {"no format chunk", riff(chunk("data", "1234"))},
        {"compressed", riff(fmt(2, 2, 48000, 4) + chunk("data", "1234"))},
        {"no channels", riff(fmt(1, 0, 48000, 16) + chunk("data", "1234"))},
        {"empty", QByteArray()},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(WavFile::parse(c.bytes)) << c.what;
    EXPECT_FALSE(WavFile::read(QStringLiteral("/nonexistent/sound.wav")));
}

TEST(ClipSound, PositionAndVolumeWithOrWithoutAnOutput)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tone.wav"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(riff(fmt(1, 2, 48000, 16) + chunk("data", QByteArray(48000 * 4 * 2, '\0')))); // 2 s
    file.close();

    EXPECT_FALSE(ClipSound::open(dir.filePath(QStringLiteral("missing.wav"))));
    const auto sound = ClipSound::open(path);
    ASSERT_TRUE(sound);
    // 48000 × 4 × 2 bytes of data at 4 bytes per stereo frame and 48000 frames a second make 2 s.
    EXPECT_DOUBLE_EQ(sound->duration(), 2.0);
    sound->setVolume(0);
    EXPECT_EQ(sound->volume(), 0.0);
    // Volume is clamped to the range 0 to 1, and the position is clamped below to 0 and above to
    // the duration.
    sound->setVolume(3);
    EXPECT_EQ(sound->volume(), 1.0);

    sound->setCurrentTime(0.5);
    EXPECT_DOUBLE_EQ(sound->currentTime(), 0.5);
    sound->setCurrentTime(9);
    EXPECT_DOUBLE_EQ(sound->currentTime(), 2.0);
    sound->setCurrentTime(-1);
    EXPECT_DOUBLE_EQ(sound->currentTime(), 0.0);

    // Playing runs the position on; pausing keeps it; stopping keeps it too.
    sound->prepareToPlay();
    sound->setCurrentTime(1.0);
    sound->play();
    EXPECT_TRUE(sound->isPlaying());
    sound->pause();
    EXPECT_FALSE(sound->isPlaying());
    const double paused = sound->currentTime();
    // Bounds rather than an exact value, since how far the position ran between play and pause
    // depends on timing.
    EXPECT_GE(paused, 1.0);
    EXPECT_LE(paused, 2.0);
    sound->stop();
    EXPECT_DOUBLE_EQ(sound->currentTime(), paused);
}
