/*
 * Exercises the engine's player protocol end to end: `player_open` makes a clip and a buffer file
 * of equal-sized slots, `player_frame` decodes one frame into one slot, `player_audio` gives
 * per-frame levels and a WAV file, and `player_close` ends the clip. The fixture gives each test
 * its own engine and temporary folder, and clips are built there with the ffmpeg tool or
 * `writeStoreFile`. The mapped buffer is then read back slot by slot and compared with a reference
 * decode. A clip must be open before frame or audio requests. Opening another clip or closing
 * removes the previous buffer file.
 */
#include "PlayerEngine.h"
#include "PlayerFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>

using namespace PlayerFixtures;

namespace {

class PlayerProtocol : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only BUG_ANIM.mov is checked, as a marker that the generated test media exists at all.
        if (!QFile::exists(testMedia(QStringLiteral("BUG_ANIM.mov"))))
            GTEST_SKIP() << "no test media; run scripts/make-testmedia.sh first";
        ASSERT_TRUE(m_dir.isValid());
    }

    // Builds a three-member TGA sequence in a subfolder of the temporary folder and returns that
    // folder's path. `arg(n, 4, 10, '0')` pads the number, so n = 2 names WIPE_A0002.tga.
    QString copyWipeSequence(const QString &folderName)
    {
        QDir().mkpath(m_dir.filePath(folderName));
        for (int n = 1; n <= 3; ++n) {
            const QString name = QStringLiteral("WIPE_A%1.tga").arg(n, 4, 10, QLatin1Char('0'));
            QFile::copy(testMedia(name), m_dir.filePath(folderName + u'/' + name));
        }
        return m_dir.filePath(folderName);
    }

    static int64_t fileSize(const QString &path) { return QFileInfo(path).size(); }

    PlayerEngine m_engine;
    QTemporaryDir m_dir;
};

// Small picture with a moving key, one byte pattern per frame.
std::vector<QByteArray> storeFrames(int width, int height, int count)
{
    // Each frame is width × height × 4 RGBA bytes. For 8 × 4 that is 32 pixels and 128 bytes.
    std::vector<QByteArray> frames;
    for (int f = 0; f < count; ++f) {
        QByteArray rgba(width * height * 4, '\0');
        for (int i = 0; i < width * height; ++i) {
            // Each channel keeps the low byte of a formula in pixel i and frame f. Pixel 1 of
            // frame 2 gives R 107, G 254, B 160, A 10. Alpha i*8+f changes across the picture, so
            // a keyed clip's first frame passes `alphaVaries`.
            rgba[i * 4] = char(i * 7 + f * 50);
            rgba[i * 4 + 1] = char(255 - i);
            rgba[i * 4 + 2] = char(f * 80);
            rgba[i * 4 + 3] = char(i * 8 + f);
        }
        frames.push_back(rgba);
    }
    return frames;
}

} // namespace

TEST_F(PlayerProtocol, EveryKindOpensAndServesTheSourcePixels)
{
    const QString folder = copyWipeSequence(QStringLiteral("WIPE folder"));
    const QString png = m_dir.filePath(QStringLiteral("still.png"));
    // The PNG is the same picture as the lone TGA, converted by the tool.
    ASSERT_TRUE(ffmpeg({QStringLiteral("-i"), testMedia(QStringLiteral("STING0001.tga")), png}));
    const QString plainMov = m_dir.filePath(QStringLiteral("plain.mov"));
    // 0.2 s at 25 fps gives the 5 frames, 96 × 54, expected below. It has no alpha and no audio,
    // hence hasKey and hasAudio false.
    ASSERT_TRUE(ffmpeg({QStringLiteral("-f"),
                        QStringLiteral("lavfi"),
                        QStringLiteral("-i"),
                        QStringLiteral("testsrc2=s=96x54:r=25:d=0.2"),
                        QStringLiteral("-c:v"),
                        QStringLiteral("prores_ks"),
                        QStringLiteral("-profile:v"),
                        QStringLiteral("3"),
                        plainMov}));
    const auto frames = storeFrames(8, 4, 3);
    const QString sws = m_dir.filePath(QStringLiteral("7.SWS"));
    const QString eif = m_dir.filePath(QStringLiteral("0007.eif"));
    // 3 × 1920 × 2 = 11520 sample values, all 1000, make this SWS clip report audio. The EIF is
    // written without samples.
    writeStoreFile(sws, "SWS1", 8, 4, frames, true, std::vector<int16_t>(3 * 1920 * 2, 1000));
    writeStoreFile(eif, "EIF1", 8, 4, frames, true);

    // The tool reads YUV with the engine's chroma and rounding.
    const auto byFfmpeg = [](const QString &path) {
        // Passing `engineSwsFlags` makes the tool's YUV-to-RGBA conversion match the engine's, so
        // a slack of 3 suffices.
        return [path](int index) { return ffmpegFrame(path, index, QLatin1String(engineSwsFlags)); };
    };
    // Frame index 0 maps to WIPE_A0001.tga, decoded as that file's only frame with default flags.
    const auto wipeFrame = [](int index) {
        return ffmpegFrame(testMedia(QStringLiteral("WIPE_A%1.tga").arg(index + 1, 4, 10, QLatin1Char('0'))),
                           0);
    };
    // Stored clips are compared with slack 0: the engine must hand back the written bytes exactly.
    const auto stored = [frames](int index) { return frames[size_t(index)]; };

    struct Case
    {
        const char *label;
        QString path;
        const char *kind;
        int width, height, frames;
        bool hasKey, hasAudio;
        std::function<QByteArray(int)> reference;
        std::vector<int> indexes; // asked in this order, so jumps back and forth are covered
        int slack; // colour conversion may differ from the tool's by a step or two
    };
    const QString mov = testMedia(QStringLiteral("BUG_ANIM.mov"));
    const std::vector<Case> cases {
        {"MOV", mov, "mov", 320, 180, 50, true, true, byFfmpeg(mov), {1, 0, 2, 49, 24}, 3},
        {"MOV without key", plainMov, "mov", 96, 54, 5, false, false, byFfmpeg(plainMov), {4, 0}, 3},
        {"TGA sequence from a later member",
         testMedia(QStringLiteral("WIPE_A0002.tga")),
         "tga",
         320,
         180,
         3,
         true,
         false,
         wipeFrame,
         {1, 0, 2},
         0},
        {"TGA folder", folder, "tga", 320, 180, 3, true, false, wipeFrame, {2, 0}, 0},
        {"lone TGA",
         testMedia(QStringLiteral("STING0001.tga")),
         "tga",
         320,
         180,
         1,
         false,
         false,
         byFfmpeg(testMedia(QStringLiteral("STING0001.tga"))),
         {0},
         0},
        {"PNG still", png, "still", 320, 180, 1, false, false, byFfmpeg(png), {0}, 0},
        {"SWS", sws, "sws", 8, 4, 3, true, true, stored, {1, 0, 2}, 0},
        {"EIF", eif, "eif", 8, 4, 3, true, false, stored, {2, 1}, 0},
    };

    // Each case opens with 4 slots, checks the reported metadata, reads frames, then closes, so
    // every case starts with nothing open.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QJsonObject clip = m_engine.call(QStringLiteral("player_open"), openArgs(c.path, 4));
        EXPECT_EQ(clip.value(QStringLiteral("kind")).toString(), QLatin1String(c.kind));
        EXPECT_EQ(clip.value(QStringLiteral("width")).toInt(), c.width);
        EXPECT_EQ(clip.value(QStringLiteral("height")).toInt(), c.height);
        EXPECT_EQ(clip.value(QStringLiteral("frames")).toInt(), c.frames);
        EXPECT_EQ(clip.value(QStringLiteral("hasKey")).toBool(), c.hasKey);
        EXPECT_EQ(clip.value(QStringLiteral("hasAudio")).toBool(), c.hasAudio);
        EXPECT_GT(clip.value(QStringLiteral("fps")).toDouble(), 0.0);
        for (const char *text : {"detail", "name", "duration"})
            EXPECT_FALSE(clip.value(QLatin1String(text)).toString().isEmpty()) << text;
        const int slotCount = clip.value(QStringLiteral("slots")).toInt();
        const int64_t slotBytes = clip.value(QStringLiteral("slotBytes")).toInteger();
        EXPECT_EQ(slotCount, 4);
        // A slot may be padded beyond the picture. For the MOV, at least 320 × 180 × 4 = 230400
        // bytes.
        EXPECT_GE(slotBytes, int64_t(c.width) * c.height * 4);
        const QString bufferPath = clip.value(QStringLiteral("bufferPath")).toString();
        // The buffer file holds exactly the slots back to back, so 4 slots of 230400 bytes give at
        // least 921600 bytes.
        EXPECT_EQ(fileSize(bufferPath), slotCount * slotBytes);

        MappedBuffer buffer(clip);
        ASSERT_TRUE(buffer.isMapped());
        for (size_t n = 0; n < c.indexes.size(); ++n) {
            const int index = c.indexes[n];
            // Slots cycle through the four that were opened, so the MOV's fifth request (index 24)
            // reuses slot 0.
            const int slot = int(n % 4);
            SCOPED_TRACE(index);
            const QJsonObject written = m_engine.call(QStringLiteral("player_frame"), frameArgs(index, slot));
            EXPECT_EQ(written.value(QStringLiteral("index")).toInt(), index);
            EXPECT_EQ(written.value(QStringLiteral("slot")).toInt(), slot);
            const QByteArray pixels = buffer.slot(slot);
            const Difference d = compare(pixels, c.reference(index), c.slack);
            // `beyondSlack` counts bytes that differ by more than the case's slack, and `largest`
            // is the worst difference.
            EXPECT_EQ(d.beyondSlack, 0) << "largest difference " << d.largest;
            if (n == 0) {
                // Only the first frame read is checked for alpha. Keyed clips must vary and others
                // must be fully opaque.
                EXPECT_TRUE(c.hasKey ? alphaVaries(pixels) : alphaOpaque(pixels));
            }
        }

        EXPECT_TRUE(m_engine.call(QStringLiteral("player_close")).value(QStringLiteral("closed")).toBool());
        // Close deletes the buffer file that the mapping was made from.
        EXPECT_FALSE(QFile::exists(bufferPath));
    }
}

// All four frame requests are sent before any reply is read, and replies are collected in reverse.
// Each slot must still hold its own frame, not whichever decode finished last.
TEST_F(PlayerProtocol, FramesInFlightLandInTheirOwnSlotsAndCloseFollowsThem)
{
    const QString mov = testMedia(QStringLiteral("BUG_ANIM.mov"));
    const QJsonObject clip = m_engine.call(QStringLiteral("player_open"), openArgs(mov, 4));
    MappedBuffer buffer(clip);
    ASSERT_TRUE(buffer.isMapped());

    // Indexes out of order force seeks back and forth within the 50-frame MOV.
    const int indexes[] = {40, 3, 27, 12};
    qint64 ids[4];
    for (int slot = 0; slot < 4; ++slot)
        ids[slot] = m_engine.send(QStringLiteral("player_frame"), frameArgs(indexes[slot], slot));
    for (int slot = 3; slot >= 0; --slot) {
        SCOPED_TRACE(slot);
        const QJsonObject reply = m_engine.reply(ids[slot]);
        ASSERT_TRUE(reply.value(QStringLiteral("ok")).toBool())
            << reply.value(QStringLiteral("error")).toString().toStdString();
        const Difference d = compare(buffer.slot(slot), ffmpegFrame(mov, indexes[slot]), 3);
        EXPECT_EQ(d.beyondSlack, 0) << "largest difference " << d.largest;
    }

    // The player closes right behind the frames it still waits for: all of them are answered.
    const qint64 first = m_engine.send(QStringLiteral("player_frame"), frameArgs(5, 0));
    const qint64 second = m_engine.send(QStringLiteral("player_frame"), frameArgs(6, 1));
    // `send` only queues the request. `reply(id)` returns the whole envelope, with `ok`, `error`
    // and `result`, while `call` returns just the result.
    const qint64 close = m_engine.send(QStringLiteral("player_close"));
    EXPECT_TRUE(m_engine.reply(first).value(QStringLiteral("ok")).toBool());
    EXPECT_TRUE(m_engine.reply(second).value(QStringLiteral("ok")).toBool());
    const QJsonObject closed = m_engine.reply(close);
    // The close reply comes after both pending frames have answered with ok.
    EXPECT_TRUE(closed.value(QStringLiteral("result")).toObject().value(QStringLiteral("closed")).toBool());
    EXPECT_FALSE(QFile::exists(clip.value(QStringLiteral("bufferPath")).toString()));
}

TEST_F(PlayerProtocol, SoundGivesOneLevelPairPerFrameAndAWavFile)
{
    // MOV with a 1 kHz tone at half scale left and 0.4 right.
    const QJsonObject clip = m_engine.call(QStringLiteral("player_open"),
                                           openArgs(testMedia(QStringLiteral("BUG_ANIM.mov")), 2));
    // Levels are one array per frame, each with one dB value per channel, floored at -80.
    const QJsonObject sound = m_engine.call(QStringLiteral("player_audio"));
    const QJsonArray levels = sound.value(QStringLiteral("levels")).toArray();
    ASSERT_EQ(levels.size(), clip.value(QStringLiteral("frames")).toInt());
    for (const QJsonValue &frame : levels) {
        ASSERT_EQ(frame.toArray().size(), 2);
        for (const QJsonValue &db : frame.toArray())
            EXPECT_TRUE(db.toDouble() <= 0.0 && db.toDouble() >= -80.0) << db.toDouble();
    }
    // A half-scale peak is 20·log10(0.5) ≈ -6.02 dB, and 0.4 gives 20·log10(0.4) ≈ -7.96 dB. Frame
    // 20 lies well inside the tone.
    EXPECT_NEAR(levels.at(20).toArray().at(0).toDouble(), -6.02, 0.1);
    EXPECT_NEAR(levels.at(20).toArray().at(1).toDouble(), -7.96, 0.1);

    const QString wavPath = sound.value(QStringLiteral("wav")).toString();
    QFile wav(wavPath);
    ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
    const QByteArray header = wav.read(44);
    ASSERT_EQ(header.size(), 44);
    // The offsets follow the 44-byte WAV header: 22 is channel count, 24 is sample rate, 34 is
    // bits per sample and 40 is data size.
    EXPECT_EQ(qFromLittleEndian<uint16_t>(header.constData() + 22), 2);
    EXPECT_EQ(qFromLittleEndian<uint32_t>(header.constData() + 24), 48000u);
    EXPECT_EQ(qFromLittleEndian<uint16_t>(header.constData() + 34), 16);
    // Two seconds of 48 kHz stereo 16-bit is 2 × 48000 × 4 = 384000 bytes. 1920 × 4 = 7680 bytes
    // of tolerance allows about one frame's worth more or less.
    EXPECT_NEAR(double(qFromLittleEndian<uint32_t>(header.constData() + 40)), 2.0 * 48000 * 4, 1920 * 4);
    wav.close();

    // An SWS clip's own sound: a full-scale click on the left in frame 1 only.
    std::vector<int16_t> click(3 * 1920 * 2, 0);
    // Even indexes are the left channel. (1920 + 100) × 2 is left sample 100 of the second
    // 1920-sample block, so only frame 1's left level reaches 0 dB.
    click[(1920 + 100) * 2] = -32768;
    const QString sws = m_dir.filePath(QStringLiteral("9.SWS"));
    writeStoreFile(sws, "SWS1", 8, 4, storeFrames(8, 4, 3), false, click);
    m_engine.call(QStringLiteral("player_open"), openArgs(sws, 2));
    // Opening a new clip removes the previous clip's WAV.
    EXPECT_FALSE(QFile::exists(wavPath)) << "the previous clip's sound file is removed";
    const QJsonArray swsLevels
        = m_engine.call(QStringLiteral("player_audio")).value(QStringLiteral("levels")).toArray();
    EXPECT_EQ(swsLevels, (QJsonArray {QJsonArray {-80, -80}, QJsonArray {0, -80}, QJsonArray {-80, -80}}));

    // No sound: no levels, no file.
    m_engine.call(QStringLiteral("player_open"), openArgs(testMedia(QStringLiteral("STING0001.tga")), 2));
    const QJsonObject silent = m_engine.call(QStringLiteral("player_audio"));
    // A clip without sound yields only an empty `levels` array, with no `wav` entry.
    EXPECT_EQ(silent, (QJsonObject {{QStringLiteral("levels"), QJsonArray {}}}));
    m_engine.call(QStringLiteral("player_close"));
}

TEST_F(PlayerProtocol, BadRequestsFailClearlyAndTheEngineGoesOn)
{
    // Nothing open yet.
    EXPECT_EQ(m_engine.error(QStringLiteral("player_frame"), frameArgs(0, 0)),
              QStringLiteral("No clip is open."));
    EXPECT_EQ(m_engine.error(QStringLiteral("player_audio")), QStringLiteral("No clip is open."));
    // Closing with nothing open still answers, with `closed` false rather than an error.
    EXPECT_FALSE(m_engine.call(QStringLiteral("player_close")).value(QStringLiteral("closed")).toBool());
    // Only the failure is checked for a missing file, not its message.
    EXPECT_TRUE(m_engine.error(QStringLiteral("player_open"),
                               openArgs(m_dir.filePath(QStringLiteral("gone.mov")), 4)));

    // Slots out of range; indexes outside the clip are clamped.
    const QJsonObject first = m_engine.call(QStringLiteral("player_open"),
                                            openArgs(testMedia(QStringLiteral("BUG_ANIM.mov")), 4));
    // With 4 slots the valid range is 0 to 3. Both 4 and -1 are refused with the range named.
    EXPECT_EQ(m_engine.error(QStringLiteral("player_frame"), frameArgs(0, 4)),
              QStringLiteral("Slot 4 is outside the frame buffer (0…3)."));
    EXPECT_EQ(m_engine.error(QStringLiteral("player_frame"), frameArgs(0, -1)),
              QStringLiteral("Slot -1 is outside the frame buffer (0…3)."));
    // Frame indexes are clamped instead: -1 becomes 0, and 999 becomes 49, the last of 50 frames.
    EXPECT_EQ(m_engine.call(QStringLiteral("player_frame"), frameArgs(-1, 0))
                  .value(QStringLiteral("index"))
                  .toInt(),
              0);
    EXPECT_EQ(m_engine.call(QStringLiteral("player_frame"), frameArgs(999, 1))
                  .value(QStringLiteral("index"))
                  .toInt(),
              49);

    // An open replaces the open clip with a new buffer file; the old one goes.
    const QString folder = copyWipeSequence(QStringLiteral("vanishing"));
    const QJsonObject second = m_engine.call(QStringLiteral("player_open"), openArgs(folder, 1));
    // Asking for one slot is raised to the minimum of two.
    EXPECT_EQ(second.value(QStringLiteral("slots")).toInt(), 2) << "at least two slots";
    EXPECT_NE(second.value(QStringLiteral("bufferPath")), first.value(QStringLiteral("bufferPath")));
    EXPECT_FALSE(QFile::exists(first.value(QStringLiteral("bufferPath")).toString()));

    // The files vanish under the open clip.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // Frame 1 was never decoded, so it must be read from the now-deleted files and fails.
    EXPECT_TRUE(m_engine.error(QStringLiteral("player_frame"), frameArgs(1, 0)));

    // A failed open leaves nothing open; the engine still serves the next clip.
    EXPECT_TRUE(m_engine.error(QStringLiteral("player_open"), openArgs(folder, 4)));
    EXPECT_EQ(m_engine.error(QStringLiteral("player_frame"), frameArgs(0, 0)),
              QStringLiteral("No clip is open."));
    const QJsonObject third = m_engine.call(QStringLiteral("player_open"),
                                            openArgs(testMedia(QStringLiteral("STING0001.tga")), 4));
    EXPECT_EQ(third.value(QStringLiteral("frames")).toInt(), 1);
    // Slot 3 is valid again because this clip was opened with 4 slots.
    m_engine.call(QStringLiteral("player_frame"), frameArgs(0, 3));
    EXPECT_TRUE(m_engine.call(QStringLiteral("player_close")).value(QStringLiteral("closed")).toBool());
}
