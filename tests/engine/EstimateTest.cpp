// "estimate": output sizes and frame counts.
#include "EngineProcess.h"

#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <limits>

namespace {
// Packs one case into the object that "estimate" reads. The source rate is sent under the key
// "sourceFps", and the frame count is sent as a qint64 so values as large as 2^60 arrive whole.
QJsonObject
estimateArgs(const QString &format, const QString &standard, qint64 frames, double fps, bool hasKey)
{
    return QJsonObject {{"format", format},
                        {"standard", standard},
                        {"frames", frames},
                        {"sourceFps", fps},
                        {"hasKey", hasKey}};
}
} // namespace

TEST(EngineEstimate, SizesAndFramesPerFormat)
{
    // These are pixel counts per frame, and every expected byte count below is built from them.
    // For example, one keyed 1080 frame is 1920 × 1080 × 4 = 8294400 bytes.
    constexpr qint64 hd = 1920 * 1080;
    constexpr qint64 hd720 = 1280 * 720;
    // Each case sends the first five fields and expects the reply's "bytes" and "frames" to equal
    // the last two.
    struct Case
    {
        QString format;
        QString standard;
        qint64 frames;
        double fps;
        bool hasKey;
        qint64 bytes;
        qint64 outFrames;
    };
    // Worked examples. In the 1080p25 row, 3 frames at 2 fps last 1.5 s; 1.5 × 25 = 37.5, which
    // rounds up to 38. The 512 added to each SWS-style row is the header size that "probe" reports
    // as swsHeaderBytes. Each TGA frame is 18 + pixels × bytes per pixel + 26, using 3 bytes
    // without a key and 4 with one: 921600 × 3 + 44 = 2764844 per frame. A TGA output with 0
    // frames or 0 fps still counts as one frame. MOV rows use a per-pixel factor: 10 × 2073600 ×
    // 0.70 = 14515200. At 2^60 frames the byte count stops at the largest qint64.
    const QList<Case> cases {
        {"Kahuna SWS", "1080i50", 50, 25.0, true, 512 + 50 * hd * 4, 50},
        {"K-Frame EIF", "1080i50", 50, 25.0, false, 512 + 50 * hd * 4, 50},
        // Rate conversion to the standard's rate, rounded up.
        {"Kahuna SWS", "1080p50", 50, 25.0, true, 512 + 100 * hd * 4, 100},
        {"Kahuna SWS", "1080p25", 3, 2.0, true, 512 + 38 * hd * 4, 38},
        // The same rate written two ways adds no frame.
        {"Kahuna SWS", "1080i59.94", 50, 29.97, true, 512 + 50 * hd * 4, 50},
        {"TGA Sequence", "720p50", 10, 50.0, false, 10 * (18 + hd720 * 3 + 26), 10},
        {"Sony TGA", "1080i50", 1, 0.0, true, 18 + hd * 4 + 26, 1},
        {"K-Frame TGA", "1080i50", 0, 25.0, true, 18 + hd * 4 + 26, 1},
        // A MOV keeps its frames; the standard's size stands in for the source's.
        {"QuickTime MOV", "1080p50", 10, 25.0, true, qint64(10 * hd * 0.70 + 0.5), 10},
        {"QuickTime MOV", "no such standard", 10, 25.0, false, qint64(10 * hd * 0.45 + 0.5), 10},
        {"Kahuna SWS",
         "1080i50",
         qint64(1) << 60,
         25.0,
         true,
         std::numeric_limits<qint64>::max(),
         qint64(1) << 60},
    };
    // A single engine process answers every case in turn, so its raw output afterwards holds one
    // line per case for the check below.
    EngineProcess engine;
    for (const Case &c : cases) {
        const QJsonObject result
            = engine.call("estimate", estimateArgs(c.format, c.standard, c.frames, c.fps, c.hasKey));
        // Each message names the format and the frame count, because several rows share a format.
        EXPECT_EQ(result.value("bytes").toInteger(), c.bytes) << c.format.toStdString() << " " << c.frames;
        EXPECT_EQ(result.value("frames").toInteger(), c.outFrames)
            << c.format.toStdString() << " " << c.frames;
    }
    // Whole numbers are written as integers, never as 1.0e9 or 50.0.
    const QRegularExpression fraction(R"(:-?[0-9]+[.eE])");
    // The pattern matches a colon followed by a number that has a decimal point or an exponent.
    // Run over every raw reply line, it catches any whole value, such as 2^60 frames or the
    // clamped byte count, that was written as a double.
    for (const QByteArray &line : engine.rawLines())
        EXPECT_FALSE(fraction.match(QString::fromUtf8(line)).hasMatch()) << line.constData();
}

// "Kahuna" is only the start of a known format name, and "1080i60" is not in the list that "probe"
// reports. Both are rejected, so names must match exactly. request is used because the reply is an
// error and carries no result.
TEST(EngineEstimate, UnknownFormatOrStandardFails)
{
    EngineProcess engine;
    QJsonObject reply = engine.request("estimate", estimateArgs("Kahuna", "1080i50", 1, 25, true));
    EXPECT_EQ(reply.value("error").toString(), QStringLiteral("Unknown output format \"Kahuna\"."));
    reply = engine.request("estimate", estimateArgs("Kahuna SWS", "1080i60", 1, 25, true));
    EXPECT_EQ(reply.value("error").toString(), QStringLiteral("Unknown video standard \"1080i60\"."));
}
