/*
 * Round-trips clips through the two store formats. SwsFile writes frames followed by stereo sound,
 * EifFile writes frames only, and StoreReader or EifFile::open reads them back together with their
 * headers. Each test calls finish before reading back. Broken, truncated or unwritable files must
 * raise a CommandError whose text names the file.
 */
#include "core/CommandError.h"
#include "media/EifFile.h"
#include "media/SwsFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes frameOf(int w, int h, int seed)
{
    // Byte i is seed × 31 + i × 5, truncated to 8 bits. Seeds 1, 2 and 3 therefore differ by 31 or
    // 62 at every byte, so frames can never be confused.
    Bytes rgba(size_t(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = uint8_t(seed * 31 + i * 5);
    return rgba;
}

StoreHeader clipHeader(bool keyed)
{
    StoreHeader h;
    h.width = 6;
    h.height = 4;
    h.rateNum = 30000;
    h.rateDen = 1001;
    h.scan = 2;
    h.hasKey = keyed;
    h.autoPlay = true;
    h.clipNumber = 77;
    h.standard = QStringLiteral("1080i59.94");
    h.sourceName = QStringLiteral("Opener.mov");
    return h;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

TEST(StoreFile, SwsWrittenAsAStreamReadsBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("77.SWS"));
    std::vector<Bytes> frames {frameOf(6, 4, 1), frameOf(6, 4, 2), frameOf(6, 4, 3)};
    // 60000 values are 30000 stereo pairs. The first call takes 10000 pairs, values 0 to 19999,
    // and the second takes 20000 pairs starting at value 20000, so the whole sound is written in
    // two pieces.
    std::vector<int16_t> sound(2 * 30000);
    for (size_t i = 0; i < sound.size(); ++i)
        sound[i] = int16_t(i * 3 - 20000);

    auto writer = SwsFile::create(path, clipHeader(true));
    for (const Bytes &f : frames)
        writer->appendFrame(f.data(), 24);
    writer->appendSound(sound.data(), 10000); // the sound may come in pieces
    writer->appendSound(sound.data() + 20000, 20000);
    // Once sound has begun, another frame is refused.
    EXPECT_THROW(writer->appendFrame(frames[0].data(), 24), CommandError);
    writer->finish();

    const QByteArray raw = fileBytes(path);
    EXPECT_EQ(raw.left(4), QByteArray("SWS1"));
    // The size is 512 header bytes, plus three frames of 6 × 4 × 4 = 96 bytes, plus 30000 pairs of
    // 4 bytes each. Sound therefore starts at 800, as soundOffset confirms.
    EXPECT_EQ(raw.size(), 512 + 3 * 96 + 30000 * 4);

    StoreReader reader(path);
    const StoreHeader &h = reader.header();
    EXPECT_EQ(h.kind, StoreHeader::Kind::sws);
    EXPECT_EQ(reader.frames(), 3);
    EXPECT_EQ(h.width, 6);
    EXPECT_EQ(h.rateNum, 30000);
    EXPECT_EQ(h.rateDen, 1001);
    EXPECT_EQ(h.scan, 2);
    EXPECT_TRUE(h.hasKey && h.autoPlay && !h.loopPlay);
    EXPECT_EQ(h.clipNumber, 77);
    EXPECT_EQ(h.standard, QStringLiteral("1080i59.94"));
    EXPECT_EQ(h.sourceName, QStringLiteral("Opener.mov"));
    EXPECT_TRUE(h.created.isValid());
    // soundRate reads 48000 even though clipHeader never sets it.
    EXPECT_EQ(h.soundRate, 48000);
    EXPECT_EQ(h.soundOffset, 512 + 3 * 96);

    // Random order, a padded destination, and an index past the end (clamped to the last frame).
    for (int64_t index : {2, 0, 1, 9}) {
        // Destination rows are 40 bytes apart but frames are only 24 bytes wide, so each row is
        // compared over its first 24 bytes. Index 9 reads frame 2.
        Bytes padded(size_t(40) * 4, 0);
        reader.readFrame(index, padded.data(), 40);
        const Bytes &want = frames[size_t(std::min<int64_t>(index, 2))];
        for (int y = 0; y < 4; ++y)
            EXPECT_EQ(0, std::memcmp(padded.data() + 40 * y, want.data() + 24 * y, 24)) << index;
    }

    std::vector<int16_t> back;
    reader.readSound([&](const int16_t *s, int64_t n) {
        back.insert(back.end(), s, s + 2 * n);
        return true;
    });
    std::vector<int16_t> want(sound.begin(), sound.begin() + 20000);
    want.insert(want.end(), sound.begin() + 20000, sound.end());
    EXPECT_EQ(back, want);
}

TEST(StoreFile, EifHasItsOwnMagicNoSoundAndOpaqueFramesWithoutKey)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("0042.eif"));
    const Bytes frame = frameOf(6, 4, 5);
    auto writer = EifFile::create(path, clipHeader(false));
    writer->appendFrame(frame.data(), 24);
    const int16_t samples[4] = {};
    EXPECT_THROW(writer->appendSound(samples, 2), CommandError);
    writer->finish();

    EXPECT_EQ(fileBytes(path).left(4), QByteArray("EIF1"));
    auto reader = EifFile::open(path);
    EXPECT_EQ(reader->header().kind, StoreHeader::Kind::eif);
    EXPECT_FALSE(reader->hasSound());
    Bytes out(frame.size());
    reader->readFrame(0, out.data(), 24);
    // Without a key, every fourth byte reads 255, while the colour bytes come back as written.
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(out[i], i % 4 == 3 ? 255 : frame[i]) << i;
}

TEST(StoreFile, ProbeHeaderIs512Bytes)
{
    EXPECT_EQ(SwsFile::probeHeaderBytes(), 512);
}

TEST(StoreFile, LongSourceNameIsCutAtACharacterBoundary)
{
    StoreHeader h = clipHeader(true);
    // Each é takes two bytes in UTF-8. The name comes back as 64 whole characters, 128 bytes,
    // never split inside a character.
    h.sourceName = QString(100, QChar(0x00E9)); // 200 bytes of UTF-8
    const StoreHeader back = StoreHeader::parse(h.encode(), QStringLiteral("1.SWS"));
    EXPECT_EQ(back.sourceName, QString(64, QChar(0x00E9)));
}

TEST(StoreFile, BrokenFiles)
{
    QTemporaryDir dir;
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return dir.filePath(name);
    };
    QByteArray good = clipHeader(true).encode();
    QByteArray wrongMagic = good;
    wrongMagic[0] = 'X';
    QByteArray badSize = good;
    badSize[56] = 1; // bytes per frame disagree with the picture size
    // The first four inputs share one message. Only a well-formed header with no frame data after
    // it reaches the no-frames message.
    const std::vector<std::pair<QByteArray, QString>> cases {
        {QByteArray(), QStringLiteral("c.SWS is not an SWS clip this engine can read.")},
        {QByteArray(600, 'x'), QStringLiteral("c.SWS is not an SWS clip this engine can read.")},
        {wrongMagic, QStringLiteral("c.SWS is not an SWS clip this engine can read.")},
        {badSize, QStringLiteral("c.SWS is not an SWS clip this engine can read.")},
        {good, QStringLiteral("c.SWS holds no frames.")},
    };
    for (const auto &[bytes, text] : cases) {
        const QString path = write(QStringLiteral("c.SWS"), bytes);
        try {
            StoreReader reader(path);
            ADD_FAILURE() << text.toStdString();
        } catch (const CommandError &e) {
            EXPECT_EQ(e.text(), text);
        }
    }

    // An interrupted copy: the header promises 3 frames, the file holds 2 and a half.
    QByteArray header = good;
    header[16] = 3;
    // 2 × 96 + 50 bytes follow the header. frames() reports the header's 3, while heldFrames
    // counts only the 2 complete frames, so frame 1 reads and frame 2 throws.
    const QString cut = write(QStringLiteral("cut.SWS"), header + QByteArray(96 * 2 + 50, 'a'));
    StoreReader reader(cut);
    EXPECT_EQ(reader.frames(), 3);
    EXPECT_EQ(reader.heldFrames(), 2);
    std::vector<uint8_t> frame(96);
    reader.readFrame(1, frame.data(), 24);
    try {
        reader.readFrame(2, frame.data(), 24);
        ADD_FAILURE() << "the third frame was read";
    } catch (const CommandError &e) {
        EXPECT_EQ(e.text(), QStringLiteral("cut.SWS is cut short."));
    }
}

TEST(StoreFile, WriterReportsAnUnwritablePlace)
{
    try {
        SwsFile::create(QStringLiteral("/nonexistent-folder/1.SWS"), clipHeader(true));
        ADD_FAILURE();
    } catch (const CommandError &e) {
        EXPECT_EQ(e.text(), QStringLiteral("Could not write 1.SWS: No such file or directory."));
    }
}

} // namespace
