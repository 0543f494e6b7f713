/*
 * Checks that WavWriter produces a 44-byte PCM header for 48 kHz stereo 16-bit whose sizes match
 * the samples written, and that a writer that is never finished, or cannot open its path, leaves
 * no file.
 */
#include "player/WavWriter.h"

#include "core/CommandError.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

TEST(WavWriter, WritesA48kStereo16BitFileWithItsSizes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sound.wav"));
    // write counts stereo frames: (samples, 2) takes the first four values and (samples + 4, 1)
    // the last two, so 12 data bytes follow the header.
    const int16_t samples[] = {1, -1, 32767, -32768, 0, 256};
    {
        WavWriter wav(path);
        wav.write(samples, 2);
        wav.write(samples + 4, 1);
        wav.finish();
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_EQ(bytes.size(), 44 + 12);
    const char *h = bytes.constData();
    EXPECT_EQ(QByteArray(h, 4), "RIFF");
    // The RIFF size leaves out its own 8 bytes, so it is the 36 header bytes after them plus 12 of
    // data.
    EXPECT_EQ(qFromLittleEndian<uint32_t>(h + 4), 36u + 12u);
    EXPECT_EQ(QByteArray(h + 8, 8), "WAVEfmt ");
    EXPECT_EQ(qFromLittleEndian<uint16_t>(h + 20), 1); // PCM
    EXPECT_EQ(qFromLittleEndian<uint16_t>(h + 22), 2); // channels
    EXPECT_EQ(qFromLittleEndian<uint32_t>(h + 24), 48000u); // rate
    EXPECT_EQ(qFromLittleEndian<uint32_t>(h + 28), 192000u);
    EXPECT_EQ(qFromLittleEndian<uint16_t>(h + 32), 4);
    EXPECT_EQ(qFromLittleEndian<uint16_t>(h + 34), 16);
    EXPECT_EQ(QByteArray(h + 36, 4), "data");
    EXPECT_EQ(qFromLittleEndian<uint32_t>(h + 40), 12u);
    // Offset 6 in the data is the fourth value and offset 10 the sixth, so the samples from both
    // calls landed in order.
    EXPECT_EQ(qFromLittleEndian<int16_t>(h + 44 + 6), -32768);
    EXPECT_EQ(qFromLittleEndian<int16_t>(h + 44 + 10), 256);
}

TEST(WavWriter, UnfinishedOrUnwritableFilesLeaveNothingBehind)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sound.wav"));
    {
        WavWriter wav(path);
        const int16_t samples[] = {1, 2};
        wav.write(samples, 1);
    } // dropped by an error elsewhere, never finished
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_THROW(WavWriter(dir.filePath(QStringLiteral("missing/sound.wav"))), CommandError);
}
