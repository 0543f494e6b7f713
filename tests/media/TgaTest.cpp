/*
 * Tests TgaReader on hand-built headers and pixel data, covering raw and run-length files;
 * true-colour, 16-bit and grey pixels; and each row order. TgaWriter output is checked by decoding
 * it again with TgaReader. Errors are caught as CommandError and compared by text, each of which
 * names the file. When the prepared test media are present, each file is decoded both by TgaReader
 * and by libavcodec's TGA decoder, and the two results must match byte for byte.
 */
#include "core/CommandError.h"
#include "media/FileIo.h"
#include "media/TgaReader.h"
#include "media/TgaWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
}

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Only the low byte of width and height is set, so pictures here stay under 256 pixels each way.
// Byte 2 holds the image type, byte 16 the depth and byte 17 the descriptor.
Bytes header(int type, int w, int h, int depth, int descriptor)
{
    Bytes b(18, 0);
    b[2] = uint8_t(type);
    b[12] = uint8_t(w);
    b[14] = uint8_t(h);
    b[16] = uint8_t(depth);
    b[17] = uint8_t(descriptor);
    return b;
}

Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// parseHeader sizes the output before decoding. Filling it with 0xEE makes any byte that decode
// leaves unwritten show up as a mismatch. The stride is width × 4, so rows are packed.
Bytes decodeBytes(const Bytes &file, TgaInfo *info = nullptr)
{
    const TgaInfo i = TgaReader::parseHeader(file.data(), file.size(), QStringLiteral("t.tga"));
    Bytes out(size_t(i.width) * i.height * 4, 0xEE);
    const TgaInfo d
        = TgaReader::decode(file.data(), file.size(), QStringLiteral("t.tga"), out.data(), i.width * 4);
    if (info)
        *info = d;
    return out;
}

struct DecodeCase
{
    const char *what;
    Bytes file;
    bool hasKey;
    Bytes rgba; // expected, top row first
};

// Every case is 2 × 2 pixels: top row red, green; bottom row blue, white (some with varying alpha).
TEST(TgaReader, DecodesEveryPixelFormAndRowOrder)
{
    // TGA stores colour as blue, green, red, so in the first case the stored bottom row 255,0,0
    // then 255,255,255 is blue, white. In the 16-bit case, 0x00,0xFC is the little-endian word
    // 0xFC00, with the top bit set as the key and all five red bits set, giving opaque red; green,
    // 0x03E0, has that bit clear and reads alpha 0. In the grey run-length case, 0x01 is a raw
    // packet of two pixels, 7 and 8, forming the stored bottom row, and 0x81 is a run of two 9s
    // forming the top row.
    const std::vector<DecodeCase> cases {
        {"24-bit, bottom row first",
         header(2, 2, 2, 24, 0) + Bytes {255, 0, 0, 255, 255, 255, /**/ 0, 0, 255, 0, 255, 0},
         false,
         {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}},
        {"32-bit keyed, top row first",
         header(2, 2, 2, 32, 0x28) + Bytes {0, 0, 255, 10, 0, 255, 0, 20, 255, 0, 0, 30, 255, 255, 255, 40},
         true,
         {255, 0, 0, 10, 0, 255, 0, 20, 0, 0, 255, 30, 255, 255, 255, 40}},
        {"32-bit without attribute bits is opaque",
         header(2, 2, 2, 32, 0x20) + Bytes {0, 0, 255, 10, 0, 255, 0, 20, 255, 0, 0, 30, 255, 255, 255, 40},
         false,
         {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}},
        {"16-bit with a 1-bit key",
         header(2, 2, 2, 16, 0x21) + Bytes {0x00, 0xFC, 0xE0, 0x03, 0x1F, 0x80, 0xFF, 0x7F},
         true,
         {255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 255, 255, 255, 255, 0}},
        {"8-bit grey",
         header(3, 2, 2, 8, 0x20) + Bytes {0, 50, 100, 255},
         false,
         {0, 0, 0, 255, 50, 50, 50, 255, 100, 100, 100, 255, 255, 255, 255, 255}},
        {"grey with alpha",
         header(3, 2, 2, 16, 0x28) + Bytes {0, 1, 50, 2, 100, 3, 255, 4},
         true,
         {0, 0, 0, 1, 50, 50, 50, 2, 100, 100, 100, 3, 255, 255, 255, 4}},
        {"RLE 32-bit, packets running across rows",
         // run of 3 red, then a raw packet of 1 white
         header(10, 2, 2, 32, 0x28) + Bytes {0x82, 0, 0, 255, 200, 0x00, 255, 255, 255, 100},
         true,
         {255, 0, 0, 200, 255, 0, 0, 200, 255, 0, 0, 200, 255, 255, 255, 100}},
        {"RLE grey, bottom row first",
         header(11, 2, 2, 8, 0) + Bytes {0x01, 7, 8, 0x81, 9},
         false,
         {9, 9, 9, 255, 9, 9, 9, 255, 7, 7, 7, 255, 8, 8, 8, 255}},
        {"24-bit right to left, with an image id and an unused colour map",
         [] {
             // Descriptor 0x30 adds right-to-left order to top-first order, so the stored blue,
             // red pair comes out red, blue. The three id bytes and the two 3-byte colour-map
             // entries must be skipped before the pixels.
             Bytes h = header(2, 2, 1, 24, 0x30);
             h[0] = 3; // id length
             h[1] = 1; // colour map present
             h[5] = 2; // two entries
             h[7] = 24; // of 3 bytes
             return h + Bytes {'a', 'b', 'c', 1, 2, 3, 4, 5, 6} + Bytes {255, 0, 0, 0, 0, 255};
         }(),
         false,
         {255, 0, 0, 255, 0, 0, 255, 255}},
    };
    for (const DecodeCase &c : cases) {
        TgaInfo info;
        EXPECT_EQ(decodeBytes(c.file, &info), c.rgba) << c.what;
        EXPECT_EQ(info.hasKey, c.hasKey) << c.what;
    }
}

TEST(TgaReader, RefusesBrokenFilesWithTheirName)
{
    // 0x83 is a run of four 32-bit pixels, but only two bytes of its pixel follow.
    const Bytes truncatedRle = header(10, 2, 2, 32, 8) + Bytes {0x83, 1, 2};
    // A 2 × 2 picture at 24 bits needs 12 data bytes, so 11 is cut short. 0x84 is a run of five
    // pixels, one more than the picture holds. A run of three followed by a raw packet of two also
    // overruns the four pixels.
    const std::vector<std::pair<Bytes, std::string>> cases {
        {{}, "t.tga is empty."},
        {Bytes(10, 0), "t.tga is too short to be a TGA image."},
        {header(1, 2, 2, 8, 0), "t.tga is a colour-mapped TGA, which this engine cannot read."},
        {header(2, 2, 2, 12, 0), "t.tga has a pixel depth this engine cannot read."},
        {header(7, 2, 2, 24, 0), "t.tga is not a TGA image this engine can read."},
        {header(2, 0, 2, 24, 0), "t.tga has no pixels."},
        {header(2, 2, 2, 24, 0) + Bytes(11, 0), "t.tga is cut short."},
        {truncatedRle, "t.tga is cut short."},
        // Packets holding more pixels than the picture has left: a run, and raw pixels after a run.
        {header(10, 2, 2, 24, 0) + Bytes {0x84, 1, 2, 3}, "t.tga is damaged."},
        {header(10, 2, 2, 24, 0) + Bytes {0x82, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9}, "t.tga is damaged."},
    };
    for (const auto &[file, text] : cases) {
        try {
            // A 16-byte buffer at stride 8 fits every 2 × 2 case.
            Bytes out(16);
            TgaReader::decode(file.data(), file.size(), QStringLiteral("t.tga"), out.data(), 8);
            ADD_FAILURE() << "no error for " << text;
        } catch (const CommandError &e) {
            EXPECT_EQ(e.text().toStdString(), text);
        }
    }
}

TEST(TgaReader, HeaderOnlyReadAndMissingFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("frame0001.tga"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 200 and 100 each fit in the single byte that header writes. Type 10 should report rle, and
    // descriptor 0x28 should report top-left order and a key.
    const Bytes h = header(10, 200, 100, 32, 0x28); // header only: pixels are not needed to scan
    f.write(reinterpret_cast<const char *>(h.data()), qint64(h.size()));
    f.close();
    const TgaInfo info = TgaReader::readHeader(path);
    EXPECT_EQ(info.width, 200);
    EXPECT_EQ(info.height, 100);
    EXPECT_TRUE(info.hasKey && info.rle && info.topLeft);
    try {
        TgaReader::readHeader(dir.filePath(QStringLiteral("gone.tga")));
        ADD_FAILURE();
    } catch (const CommandError &e) {
        EXPECT_EQ(e.text(), QStringLiteral("Could not read gone.tga: No such file or directory."));
    }
}

Bytes pattern(int w, int h)
{
    Bytes rgba(size_t(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = uint8_t(i * 7 + i / 13);
    return rgba;
}

TEST(TgaWriter, RoundTripsKeyedAndPlainFrames)
{
    const int w = 5, h = 3;
    // Rows are 28 bytes apart, 8 bytes past the 20 bytes of pixels, so the writer must read only w
    // × 4 bytes of each row.
    Bytes padded(size_t(w * 4 + 8) * h);
    const Bytes rgba = pattern(w, h);
    for (int y = 0; y < h; ++y)
        std::memcpy(padded.data() + size_t(y) * (w * 4 + 8), rgba.data() + size_t(y) * w * 4, size_t(w) * 4);

    for (bool keyed : {true, false}) {
        Bytes file;
        TgaWriter::encode(padded.data(), w, h, w * 4 + 8, keyed, file);
        // fileBytes must predict the exact size that encode produces, at both depths.
        ASSERT_EQ(int64_t(file.size()), TgaWriter::fileBytes(w, h, keyed));
        EXPECT_EQ(file[2], 2);
        EXPECT_EQ(file[16], keyed ? 32 : 24);
        EXPECT_EQ(file[17], keyed ? 0x28 : 0x00);
        // The file must end with the 18-byte TGA 2.0 signature, including its final NUL.
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(file.data()) + file.size() - 18, 18),
                  std::string("TRUEVISION-XFILE.\0", 18));
        TgaInfo info;
        const Bytes back = decodeBytes(file, &info);
        EXPECT_EQ(info.hasKey, keyed);
        Bytes expected = rgba;
        // A plain frame is written without alpha, so it reads back opaque.
        if (!keyed) {
            for (size_t i = 3; i < expected.size(); i += 4)
                expected[i] = 255;
        }
        EXPECT_EQ(back, expected) << (keyed ? "keyed" : "plain");
    }
}

TEST(TgaWriter, ReportsAFailedWrite)
{
    const Bytes rgba = pattern(2, 2);
    try {
        TgaWriter::write(QStringLiteral("/nonexistent-folder/x_0001.tga"), rgba.data(), 2, 2, 8, true);
        ADD_FAILURE();
    } catch (const CommandError &e) {
        EXPECT_EQ(e.text(), QStringLiteral("Could not write x_0001.tga: No such file or directory."));
    }
}

// A second, independent decoder for the same files: libavcodec's TGA decoder.
Bytes decodeWithLibavcodec(const Bytes &file, int *w, int *h)
{
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_TARGA);
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    EXPECT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
    AVPacket *pkt = av_packet_alloc();
    Bytes padded = file;
    // libavcodec needs zeroed padding after the input data, while the packet size stays at the
    // file's own length.
    padded.resize(file.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    pkt->data = padded.data();
    pkt->size = int(file.size());
    AVFrame *frame = av_frame_alloc();
    EXPECT_EQ(avcodec_send_packet(ctx, pkt), 0);
    EXPECT_EQ(avcodec_receive_frame(ctx, frame), 0);
    *w = frame->width;
    *h = frame->height;
    Bytes rgba(size_t(*w) * *h * 4);
    for (int y = 0; y < *h; ++y) {
        // Rows are linesize bytes apart. BGRA and BGR24 pixels have their blue and red swapped
        // into RGBA, and BGR24 pixels are given alpha 255.
        const uint8_t *s = frame->data[0] + frame->linesize[0] * y;
        uint8_t *d = rgba.data() + size_t(y) * *w * 4;
        for (int x = 0; x < *w; ++x) {
            if (frame->format == AV_PIX_FMT_BGRA) {
                d[4 * x] = s[4 * x + 2], d[4 * x + 1] = s[4 * x + 1], d[4 * x + 2] = s[4 * x],
                      d[4 * x + 3] = s[4 * x + 3];
            } else {
                EXPECT_EQ(frame->format, AV_PIX_FMT_BGR24);
                d[4 * x] = s[3 * x + 2], d[4 * x + 1] = s[3 * x + 1], d[4 * x + 2] = s[3 * x],
                      d[4 * x + 3] = 255;
            }
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return rgba;
}

TEST(TgaReader, AgreesWithAnIndependentDecoderOnTestMedia)
{
    const QDir media(QStringLiteral(ORVANE_TESTMEDIA_DIR));
    for (const char *name : {"WIPE_A0001.tga", "STING0001.tga"}) {
        const QString path = media.filePath(QLatin1String(name));
        // GTEST_SKIP returns from the whole test, so the first missing file ends it, including any
        // file not yet checked.
        if (!QFile::exists(path))
            GTEST_SKIP() << "test media not made";
        Bytes file;
        FileIo::readAll(path, file);
        int w = 0, h = 0;
        const Bytes expected = decodeWithLibavcodec(file, &w, &h);
        Bytes ours(size_t(w) * h * 4);
        std::vector<uint8_t> scratch;
        // The output is sized from libavcodec's width and height at stride w × 4. Only
        // WIPE_A0001.tga is expected to report a key.
        const TgaInfo info = TgaReader::readImage(path, ours.data(), w * 4, scratch);
        EXPECT_EQ(info.width, w);
        EXPECT_EQ(info.hasKey, std::string(name) == "WIPE_A0001.tga");
        EXPECT_EQ(ours, expected) << name;
    }
}

} // namespace
