/*
 * Checks pictures the player shows against references it does not produce itself. The first test
 * converts one keyed TGA still into each output format through "convert", finds the written path
 * among the engine's "item" events, opens it and compares frame 0 with the store file's bytes or
 * with ffmpeg's decoding. The second test opens the desk SWS clip, sends four frame requests
 * before reading any reply, compares each slot with the file's bytes, then checks the sound
 * levels. Each opened clip is closed before the next one opens.
 */
#include "PlayerEngine.h"
#include "PlayerFixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace PlayerFixtures;

namespace {

// Frame `index` of a store clip, read straight from the file by the offsets in its header.
QByteArray storeFrame(const QString &path, int index)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A file shorter than a full 512-byte header yields an empty frame, which then fails the
    // comparison on length.
    const QByteArray header = file.read(512);
    if (header.size() < 512)
        return {};
    const auto first = qFromLittleEndian<quint64>(header.constData() + 48);
    const auto bytes = qFromLittleEndian<quint64>(header.constData() + 56);
    // The frame lies at first + bytes × index. For example, first 512 and 1000 bytes per frame put
    // index 3 at 3512.
    file.seek(qint64(first + bytes * quint64(index)));
    return file.read(qint64(bytes));
}

// Frame 0 of an output: the first TGA of a folder, or the file itself, decoded by the ffmpeg tool.
QByteArray firstFrameByFfmpeg(const QString &path)
{
    // A file goes to ffmpeg as it is; a folder output is read through its first TGA in name order,
    // and an empty folder yields nothing.
    if (!QFileInfo(path).isDir())
        return ffmpegFrame(path, 0);
    const QStringList tgas = QDir(path).entryList({QStringLiteral("*.tga")}, QDir::Files, QDir::Name);
    return tgas.isEmpty() ? QByteArray() : ffmpegFrame(path + u'/' + tgas.first(), 0);
}

} // namespace

// Every output the engine writes opens in the player and shows what the file holds.
TEST(PlayerOutputs, EveryOutputFormatOpensWithItsPixels)
{
    const QString source = testMedia(QStringLiteral("WIPE_A0001.tga"));
    if (!QFile::exists(source))
        GTEST_SKIP() << "no test media; run scripts/make-testmedia.sh first";
    QTemporaryDir dir;
    // A lone keyed frame keeps every output at one frame.
    const QString still = dir.filePath(QStringLiteral("Bug.tga"));
    // The copy's name matches the "name" field of the row sent to "convert" below.
    ASSERT_TRUE(QFile::copy(source, still));
    const QString dest = dir.filePath(QStringLiteral("out"));

    struct Case
    {
        const char *format, *mode, *number, *kind;
        int width;
        bool storeFile;
    };
    // Store formats are compared byte for byte against their own file (slack 0), and the others
    // against ffmpeg within 3 levels. Only the QuickTime output is expected at 320 wide.
    const Case cases[] = {
        {"Kahuna SWS", "sws", "5", "sws", 1280, true},
        {"K-Frame EIF", "eif", "6", "eif", 1280, true},
        {"Sony TGA", "sony", "BUGS", "tga", 1280, false},
        {"K-Frame TGA", "", "", "tga", 1280, false},
        {"TGA Sequence", "", "", "tga", 1280, false},
        {"QuickTime MOV", "mov", "bug", "mov", 320, false},
    };

    // One engine serves every case, so each case closes its clip at the end of the loop.
    PlayerEngine engine;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        const QJsonObject row {{QStringLiteral("id"), QStringLiteral("row1")},
                               {QStringLiteral("kind"), QStringLiteral("still")},
                               {QStringLiteral("path"), still},
                               {QStringLiteral("name"), QStringLiteral("Bug.tga")},
                               {QStringLiteral("number"), QLatin1String(c.number)}};
        const QJsonObject job {{QStringLiteral("items"), QJsonArray {row}},
                               {QStringLiteral("files"), QJsonObject {}},
                               {QStringLiteral("dest"), dest + u'/' + QLatin1String(c.format)},
                               {QStringLiteral("format"), QLatin1String(c.format)},
                               {QStringLiteral("standard"), QStringLiteral("720p50")},
                               {QStringLiteral("split"), true},
                               {QStringLiteral("ignoreKey"), false},
                               {QStringLiteral("includeAudio"), false},
                               {QStringLiteral("autoPlay"), false},
                               {QStringLiteral("loopPlay"), false},
                               {QStringLiteral("tgaInterlaced"), false},
                               {QStringLiteral("mode"), QLatin1String(c.mode)},
                               {QStringLiteral("inputType"), QStringLiteral("to_sws_only")},
                               {QStringLiteral("movFPS"), QStringLiteral("25")},
                               {QStringLiteral("fieldOrder"), QStringLiteral("TFF")}};
        const QJsonObject result = engine.call(QStringLiteral("convert"), job);
        ASSERT_EQ(result.value(QStringLiteral("converted")).toInt(), 1);
        QString output;
        // The last "item" event with status "done" gives the output path; it may be a file or a
        // folder, as firstFrameByFfmpeg allows.
        for (const QJsonObject &event : engine.events()) {
            if (event.value(QStringLiteral("event")) == QLatin1String("item")
                && event.value(QStringLiteral("status")) == QLatin1String("done"))
                output = event.value(QStringLiteral("path")).toString();
        }
        ASSERT_FALSE(output.isEmpty());

        // Four slots are requested, and frame 0 is drawn into slot 2, which also tests a slot
        // other than the first.
        const QJsonObject clip = engine.call(QStringLiteral("player_open"), openArgs(output, 4));
        EXPECT_EQ(clip.value(QStringLiteral("kind")).toString(), QLatin1String(c.kind));
        EXPECT_EQ(clip.value(QStringLiteral("width")).toInt(), c.width);
        EXPECT_GE(clip.value(QStringLiteral("frames")).toInt(), 1);
        EXPECT_TRUE(clip.value(QStringLiteral("hasKey")).toBool());
        MappedBuffer buffer(clip);
        ASSERT_TRUE(buffer.isMapped());
        engine.call(QStringLiteral("player_frame"), frameArgs(0, 2));
        const QByteArray reference = c.storeFile ? storeFrame(output, 0) : firstFrameByFfmpeg(output);
        // A reference that is empty or of another length yields a nonzero beyondSlack through
        // compare.
        const Difference d = compare(buffer.slot(2), reference, c.storeFile ? 0 : 3);
        EXPECT_EQ(d.beyondSlack, 0) << "largest difference " << d.largest;
        // The keyed still must come back with alpha that takes more than one value.
        EXPECT_TRUE(alphaVaries(buffer.slot(2)));
        EXPECT_TRUE(engine.call(QStringLiteral("player_close")).value(QStringLiteral("closed")).toBool());
    }
}

// The desk clip the self-test plays: the engine's own SWS of BUG_ANIM.mov at 1080i50, with sound.
TEST(PlayerOutputs, DeskClipPlaysWithItsSound)
{
    const QString desk = testMedia(QStringLiteral("desk/77.SWS"));
    if (!QFile::exists(desk))
        GTEST_SKIP() << "no desk clip; run scripts/make-testmedia.sh first";
    PlayerEngine engine;
    const QJsonObject clip = engine.call(QStringLiteral("player_open"), openArgs(desk, 4));
    EXPECT_EQ(clip.value(QStringLiteral("kind")).toString(), QStringLiteral("sws"));
    EXPECT_EQ(clip.value(QStringLiteral("width")).toInt(), 1920);
    EXPECT_TRUE(clip.value(QStringLiteral("hasKey")).toBool());
    EXPECT_TRUE(clip.value(QStringLiteral("hasAudio")).toBool());
    const int frames = clip.value(QStringLiteral("frames")).toInt();
    ASSERT_GE(frames, 2);
    MappedBuffer buffer(clip);
    ASSERT_TRUE(buffer.isMapped());
    // The self-test's pipelined step: as many frames at once as there are slots.
    qint64 ids[4];
    // All four requests are sent before any reply is read. With 100 frames, slot 0 gets frame 99
    // and slot 3 gets frame 96.
    for (int slot = 0; slot < 4; ++slot)
        ids[slot] = engine.send(QStringLiteral("player_frame"), frameArgs(frames - 1 - slot, slot));
    for (int slot = 0; slot < 4; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_TRUE(engine.reply(ids[slot]).value(QStringLiteral("ok")).toBool());
        // The reply for each slot is awaited before its slot is read. The picture must then equal
        // the store file's frame exactly.
        EXPECT_EQ(buffer.slot(slot), storeFrame(desk, frames - 1 - slot));
    }
    const QJsonArray levels
        = engine.call(QStringLiteral("player_audio")).value(QStringLiteral("levels")).toArray();
    // One level entry is expected per frame. Entry frames / 2 must have its first value above -20.
    EXPECT_EQ(levels.size(), frames);
    EXPECT_GT(levels.at(frames / 2).toArray().at(0).toDouble(), -20.0) << "the tone is there";
    EXPECT_TRUE(engine.call(QStringLiteral("player_close")).value(QStringLiteral("closed")).toBool());
}
