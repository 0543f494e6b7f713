#include "ConvertFixtures.h"
#include "JobText.h"
#include "convert/ConvertRun.h"
#include "media/MediaSource.h"
#include "media/StoreHeader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/version.h>
#include <libswscale/version.h>
}

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <vector>

// The TGA, SWS and EIF outputs are fixed byte for byte: the digests below were taken from the engine's
// outputs and any change to the pipeline, the readers or the writers must keep them. They cover
// pictures passed through unchanged (keyed and plain, ProRes 4444 and 422, a TGA sequence, repeated
// frames of a rate conversion), fitted pictures (premultiplied scaling, field-wise fitting) and the key
// dropped on request. SWS and EIF clips are hashed after their header, which carries the time of
// writing. The decoders and scalers of other FFmpeg versions may round differently, so the comparison
// is made only with the versions the digests were taken with.

namespace {

using ConvertFixtures::ffmpeg;
using ConvertFixtures::path;

QString media(const QString &name)
{
    static QTemporaryDir dir;
    static const QString error = [] {
        QString e
            = ffmpeg({"-f",
                      "lavfi",
                      "-i",
                      "testsrc2=s=1280x720:r=50:d=0.06,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':"
                      "a='40+200*X/W'",
                      "-c:v",
                      "prores_ks",
                      "-profile:v",
                      "4444",
                      "-pix_fmt",
                      "yuva444p10le",
                      "-alpha_bits",
                      "8",
                      dir.path() + "/keyed720.mov"});
        if (e.isEmpty())
            e = ffmpeg({"-f",
                        "lavfi",
                        "-i",
                        "testsrc2=s=1280x720:r=50:d=0.06",
                        "-c:v",
                        "prores_ks",
                        "-profile:v",
                        "hq",
                        "-pix_fmt",
                        "yuv422p10le",
                        dir.path() + "/plain720.mov"});
        if (e.isEmpty())
            e = ffmpeg(
                {"-f",
                 "lavfi",
                 "-i",
                 "testsrc2=s=1280x720:r=25,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='255*Y/H'",
                 "-frames:v",
                 "3",
                 "-pix_fmt",
                 "bgra",
                 "-c:v",
                 "targa",
                 "-start_number",
                 "1",
                 dir.path() + "/LOWER%04d.tga"});
        return e;
    }();
    if (!error.isEmpty())
        qFatal("could not make the test media: %s", qPrintable(error));
    return dir.path() + u'/' + name;
}

// A digest of an output: every frame file of a folder (names and bytes, in name order), or a clip
// file after its header.
QString digestOf(const QString &output)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QFileInfo info(output);
    if (info.isDir()) {
        for (const QString &name : QDir(output).entryList({"*.tga"}, QDir::Files, QDir::Name)) {
            QFile file(output + u'/' + name);
            if (!file.open(QIODevice::ReadOnly))
                return QStringLiteral("unreadable");
            hash.addData(name.toUtf8());
            hash.addData(file.readAll());
        }
    } else {
        QFile file(output);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("unreadable");
        file.seek(StoreHeader::bytes);
        hash.addData(file.readAll());
    }
    return QString::fromLatin1(hash.result().toHex().left(24));
}

struct Case
{
    const char *source; // a file of media(), or "fixture:<name>"
    const char *kind;
    const char *format;
    const char *standard;
    bool ignoreKey;
    const char *number;
    const char *output;
    const char *digest;
};

} // namespace

TEST(OutputBytes, TgaSwsAndEifOutputsStayTheSame)
{
    if (LIBAVCODEC_VERSION_MAJOR != 59 || LIBSWSCALE_VERSION_MAJOR != 6)
        GTEST_SKIP() << "the digests were taken with other FFmpeg libraries";
    const Case cases[] = {
        {"keyed720.mov", "clip", "TGA Sequence", "720p50", false, "", "keyed720", "06a843c93bee5808871650b7"},
        {"keyed720.mov", "clip", "K-Frame TGA", "720p50", false, "", "keyed720", "87ea402a64851323aeea3fea"},
        {"keyed720.mov", "clip", "Sony TGA", "720p50", false, "key7", "KEY7", "39c6efdca717a483736bf737"},
        {"keyed720.mov", "clip", "Kahuna SWS", "720p50", false, "7", "7.SWS", "b277490c873af056e6461003"},
        {"keyed720.mov", "clip", "K-Frame EIF", "720p50", false, "7", "0007.eif", "b277490c873af056e6461003"},
        {"keyed720.mov", "clip", "TGA Sequence", "720p50", true, "", "keyed720", "a6ee22a8752a572f52f81eef"},
        {"keyed720.mov", "clip", "Kahuna SWS", "720p50", true, "8", "8.SWS", "f33131b23c7956fb9aa2c595"},
        {"plain720.mov", "clip", "TGA Sequence", "720p50", false, "", "plain720", "878357baacc4b04a4bc20bfc"},
        {"plain720.mov", "clip", "K-Frame EIF", "720p50", false, "9", "0009.eif", "a340b19053ad8956fad95826"},
        {"plain720.mov",
         "clip",
         "TGA Sequence",
         "720p59.94",
         false,
         "",
         "plain720",
         "376d3f5eb29fda488fa28b15"},
        {"plain720.mov", "clip", "Kahuna SWS", "720p59.94", false, "9", "9.SWS", "c726a1780517c119e4785a00"},
        {"LOWER0001.tga",
         "sequence",
         "TGA Sequence",
         "720p50",
         false,
         "",
         "LOWER",
         "3eabb8dab9005e6901ed62bb"},
        {"LOWER0001.tga",
         "sequence",
         "Kahuna SWS",
         "720p50",
         false,
         "4",
         "4.SWS",
         "815d6b2766825debf16f67c3"},
        {"LOWER0001.tga", "sequence", "Sony TGA", "720p50", true, "low1", "LOW1", "b32fd72fbe171ff1daa736d8"},
        {"fixture:keyed.mov",
         "clip",
         "TGA Sequence",
         "720p50",
         false,
         "",
         "keyed",
         "9ff62e98a51f9ed7adf22970"},
        {"fixture:keyed.mov",
         "clip",
         "Kahuna SWS",
         "720p50",
         false,
         "5",
         "5.SWS",
         "3ce83289aba531b2e2cd131a"},
        {"fixture:keyed.mov",
         "clip",
         "K-Frame TGA",
         "1080i50",
         false,
         "",
         "keyed",
         "3b70a02c96f38ec54688a368"},
        {"fixture:keyed.mov",
         "clip",
         "K-Frame EIF",
         "1080i50",
         true,
         "6",
         "0006.eif",
         "d362dbda480f237c84136ed2"},
        {"fixture:WIPE_A0001.tga",
         "sequence",
         "Sony TGA",
         "720p50",
         false,
         "wipe",
         "WIPE",
         "fba6173099dd134020ed6537"},
        {"fixture:WIPE_A0001.tga",
         "sequence",
         "K-Frame EIF",
         "720p50",
         false,
         "3",
         "0003.eif",
         "d7a8a5dbaa3ea8b1c15e7e07"},
    };
    for (const Case &c : cases) {
        const QString source = QString::fromLatin1(c.source);
        const QString file = source.startsWith("fixture:") ? path(source.mid(8)) : media(source);
        SCOPED_TRACE(QStringLiteral("%1 → %2 %3%4")
                         .arg(source, c.format, c.standard, c.ignoreKey ? " without key" : "")
                         .toStdString());
        QTemporaryDir dest;
        // A sequence goes by its name without the frame number, as the scan names it.
        const QString name = QString::fromLatin1(c.kind) == "sequence"
                                 ? QFileInfo(file).completeBaseName().remove(QRegularExpression("\\d+$"))
                                 : QString();
        QJsonObject job = makeJob(c.format, c.standard, dest.path(), {{c.kind, file, c.number, name}});
        job["ignoreKey"] = c.ignoreKey;
        RecordingSink sink;
        std::atomic<bool> cancelled {false};
        const QJsonObject reply = runConvert(job, sink, cancelled);
        ASSERT_EQ(reply["converted"].toInt(), 1) << QJsonDocument(reply).toJson().toStdString();
        EXPECT_EQ(digestOf(dest.path() + u'/' + QLatin1String(c.output)).toStdString(), c.digest);
    }
}

TEST(OutputBytes, MovFromTheDecodersYuvStaysCloseToItsSource)
{
    // A keyed clip passed through goes from the decoder's YUV to the encoder's in one step: the
    // pictures differ from the source's only in their lowest bits, the key included.
    QTemporaryDir dest;
    QJsonObject job = makeJob("QuickTime MOV", "720p50", dest.path(), {{"clip", media("keyed720.mov"), " "}});
    job["movFPS"] = "50";
    RecordingSink sink;
    std::atomic<bool> cancelled {false};
    const QJsonObject reply = runConvert(job, sink, cancelled);
    ASSERT_EQ(reply["converted"].toInt(), 1) << QJsonDocument(reply).toJson().toStdString();

    std::unique_ptr<MediaSource> source = MediaSource::open(media("keyed720.mov"));
    std::unique_ptr<MediaSource> output = MediaSource::open(dest.path() + "/keyed720.mov");
    ASSERT_EQ(output->info().frames, source->info().frames);
    ASSERT_EQ(output->info().width, 1280);
    ASSERT_EQ(output->info().height, 720);
    EXPECT_TRUE(output->info().hasKey);
    std::vector<uint8_t> expected(size_t(1280) * 720 * 4), actual(expected.size());
    for (int64_t frame = 0; frame < source->info().frames; ++frame) {
        source->readFrame(frame, expected.data(), 1280 * 4);
        output->readFrame(frame, actual.data(), 1280 * 4);
        int worst = 0;
        for (size_t i = 0; i < expected.size(); ++i)
            worst = std::max(worst, std::abs(int(expected[i]) - int(actual[i])));
        EXPECT_LE(worst, 3) << "frame " << frame;
    }
}
