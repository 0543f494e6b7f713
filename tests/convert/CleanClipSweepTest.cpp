// Healthy clips and stills of every kind the ffmpeg tool here writes, tiny, through the engine's real
// protocol: none is refused, and every frame, as written by a conversion and as served by the player,
// matches the tool's own decode of that frame.
#include "ConvertFixtures.h"
#include "EngineProcess.h"
#include "PlayerFixtures.h"
#include "TestFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

using ConvertFixtures::ffmpeg;
using PlayerFixtures::compare;
using PlayerFixtures::Difference;
using PlayerFixtures::engineSwsFlags;

struct Kind
{
    const char *file;
    const char *encoder; // the ffmpeg tool's encoder it needs
    QStringList arguments; // the tool's arguments before the output file
    const char *movFps = "25"; // the clip's own rate, so that a MOV keeps its frames one for one
    bool evenTiming = true; // false: which picture each frame shows is not compared
};

const QString rgbaTestSource = QStringLiteral(
    "testsrc2=s=160x90:r=25:d=0.32,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='40+2*X'");

// HAP needs sizes in multiples of 4.
const QString rgbaTestSource96 = QString(rgbaTestSource).replace("160x90", "160x96");

QStringList lavfi(const QString &graph)
{
    return {"-f", "lavfi", "-i", graph};
}

const QString plainSource = QStringLiteral("testsrc2=s=160x90:r=25:d=0.32,gblur=sigma=1.5");

// Each kind's clip; a kind that starts with "from:<file>" is made of that file (stream copy).
const QList<Kind> &kinds()
{
    static const QList<Kind> list {
        {"h264-open-gop.mov",
         "libx264",
         lavfi(plainSource)
             + QStringList {"-c:v", "libx264", "-bf", "3", "-x264-params", "keyint=4:open-gop=1"}},
        {"h264-10bit.mov",
         "libx264",
         lavfi(plainSource) + QStringList {"-c:v", "libx264", "-pix_fmt", "yuv420p10le"}},
        {"h264-mbaff.mov",
         "libx264",
         lavfi("testsrc2=s=160x96:r=25:d=0.32")
             + QStringList {"-c:v", "libx264", "-flags", "+ildct+ilme", "-x264-params", "tff=1"}},
        {"hevc-8bit.mov",
         "libx265",
         lavfi(plainSource) + QStringList {"-c:v", "libx265", "-x265-params", "log-level=error"}},
        {"hevc-10bit.mov",
         "libx265",
         lavfi(plainSource)
             + QStringList {"-c:v", "libx265", "-x265-params", "log-level=error", "-pix_fmt", "yuv420p10le"}},
        {"vp9.webm",
         "libvpx-vp9",
         lavfi(plainSource) + QStringList {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8"}},
        {"av1.mkv",
         "libsvtav1",
         lavfi("testsrc2=s=160x96:r=25:d=0.32") + QStringList {"-c:v", "libsvtav1", "-preset", "12"}},
        {"mpeg2.mpg",
         "mpeg2video",
         lavfi(plainSource) + QStringList {"-c:v", "mpeg2video", "-bf", "2", "-q:v", "3"}},
        {"mpeg4.mov", "mpeg4", lavfi(plainSource) + QStringList {"-c:v", "mpeg4", "-bf", "2", "-q:v", "3"}},
        {"mjpeg.avi", "mjpeg", lavfi(plainSource) + QStringList {"-c:v", "mjpeg", "-q:v", "3"}},
        {"dnxhr.mov",
         "dnxhd",
         lavfi("testsrc2=s=256x144:r=25:d=0.16")
             + QStringList {"-c:v", "dnxhd", "-profile:v", "dnxhr_lb", "-pix_fmt", "yuv422p"}},
        {"prores.mov",
         "prores_ks",
         lavfi(plainSource) + QStringList {"-c:v", "prores_ks", "-profile:v", "3"}},
        {"ffv1.mkv", "ffv1", lavfi(plainSource) + QStringList {"-c:v", "ffv1"}},
        {"png-alpha.mov", "png", lavfi(rgbaTestSource) + QStringList {"-c:v", "png"}},
        {"qtrle-alpha.mov",
         "qtrle",
         lavfi(rgbaTestSource) + QStringList {"-c:v", "qtrle", "-pix_fmt", "argb"}},
        {"prores-4444.mov",
         "prores_ks",
         lavfi(rgbaTestSource)
             + QStringList {"-c:v", "prores_ks", "-profile:v", "4", "-pix_fmt", "yuva444p10le"}},
        {"hap-alpha.mov",
         "hap",
         lavfi(rgbaTestSource96) + QStringList {"-c:v", "hap", "-format", "hap_alpha"}},
        {"cfhd.mov", "cfhd", lavfi(plainSource) + QStringList {"-c:v", "cfhd"}},
        {"uyvy.mov",
         "rawvideo",
         lavfi(plainSource) + QStringList {"-c:v", "rawvideo", "-pix_fmt", "uyvy422"}},
        {"v210.mov", "v210", lavfi(plainSource) + QStringList {"-c:v", "v210"}},
        {"mjpeg-mov.mov", "mjpeg", lavfi(plainSource) + QStringList {"-c:v", "mjpeg", "-q:v", "3"}},
        // The same codecs in the other containers they come in.
        {"h264-mp4.mp4", "libx264", lavfi(plainSource) + QStringList {"-c:v", "libx264"}},
        {"h264-mkv.mkv", "libx264", lavfi(plainSource) + QStringList {"-c:v", "libx264"}},
        {"h264-avi.avi", "libx264", lavfi(plainSource) + QStringList {"-c:v", "libx264"}},
        {"h264-flv.flv", "libx264", lavfi(plainSource) + QStringList {"-c:v", "libx264"}},
        {"h264-mbaff-ts.ts",
         "libx264",
         lavfi("testsrc2=s=160x96:r=25:d=0.32")
             + QStringList {"-c:v", "libx264", "-flags", "+ildct+ilme", "-x264-params", "tff=1"}},
        // The tool's MXF of H.264 gives each picture its decoding time as the time it is shown: with
        // B-frames, and with an open group whose keyframe's leading pictures follow it in the file.
        {"h264-mxf.mxf",
         "libx264",
         lavfi(plainSource) + QStringList {"-c:v", "libx264", "-bf", "2", "-g", "4"}},
        {"h264-open-gop-mxf.mxf",
         "libx264",
         lavfi(plainSource)
             + QStringList {"-c:v",
                            "libx264",
                            "-bf",
                            "2",
                            "-x264-params",
                            "keyint=3:open-gop=1:b-adapt=0:scenecut=0"}},
        {"hevc-mp4.mp4",
         "libx265",
         lavfi(plainSource) + QStringList {"-c:v", "libx265", "-x265-params", "log-level=error"}},
        {"hevc-mkv.mkv",
         "libx265",
         lavfi(plainSource) + QStringList {"-c:v", "libx265", "-x265-params", "log-level=error"}},
        {"hevc-ts.ts",
         "libx265",
         lavfi(plainSource) + QStringList {"-c:v", "libx265", "-x265-params", "log-level=error"}},
        {"av1-mp4.mp4",
         "libsvtav1",
         lavfi("testsrc2=s=160x96:r=25:d=0.32") + QStringList {"-c:v", "libsvtav1", "-preset", "12"}},
        {"vp8.webm",
         "libvpx",
         lavfi(plainSource) + QStringList {"-c:v", "libvpx", "-deadline", "realtime", "-cpu-used", "8"}},
        {"mpeg2-ts.ts",
         "mpeg2video",
         lavfi(plainSource) + QStringList {"-c:v", "mpeg2video", "-bf", "2", "-q:v", "3"}},
        {"mpeg2-mxf.mxf",
         "mpeg2video",
         lavfi(plainSource) + QStringList {"-c:v", "mpeg2video", "-bf", "2", "-q:v", "3"}},
        // Interlaced 4:2:2 with B-frames, as HD cameras record it.
        {"mpeg2-422-mxf.mxf",
         "mpeg2video",
         lavfi("testsrc2=s=160x96:r=25:d=0.32,gblur=sigma=1.5")
             + QStringList {"-c:v",
                            "mpeg2video",
                            "-pix_fmt",
                            "yuv422p",
                            "-bf",
                            "2",
                            "-q:v",
                            "3",
                            "-flags",
                            "+ildct+ilme",
                            "-top",
                            "1"}},
        // Standard definition: intra-only MPEG-2 in the D-10 MXF, and DV (four frames each).
        {"imx-d10.mxf",
         "mpeg2video",
         lavfi("testsrc2=s=720x608:r=25:d=0.16")
             + QStringList {"-c:v",
                            "mpeg2video",
                            "-pix_fmt",
                            "yuv422p",
                            "-g",
                            "1",
                            "-b:v",
                            "50M",
                            "-minrate",
                            "50M",
                            "-maxrate",
                            "50M",
                            "-bufsize",
                            "2000000",
                            "-rc_init_occupancy",
                            "2000000",
                            "-flags",
                            "+ildct+ilme",
                            "-top",
                            "1",
                            // In one slice the encoder cannot pad this plain picture out to the
                            // format's fixed frame size ("stuffing too large"); four slices can, also
                            // on a machine with one CPU.
                            "-threads",
                            "4",
                            "-f",
                            "mxf_d10"}},
        {"dv-avi.avi",
         "dvvideo",
         lavfi("testsrc2=s=720x576:r=25:d=0.16") + QStringList {"-c:v", "dvvideo", "-pix_fmt", "yuv420p"}},
        {"dnxhr-mxf.mxf",
         "dnxhd",
         lavfi("testsrc2=s=256x144:r=25:d=0.16")
             + QStringList {"-c:v", "dnxhd", "-profile:v", "dnxhr_lb", "-pix_fmt", "yuv422p"}},
        {"dnxhr-opatom.mxf",
         "dnxhd",
         lavfi("testsrc2=s=256x144:r=25:d=0.16")
             + QStringList {"-c:v",
                            "dnxhd",
                            "-profile:v",
                            "dnxhr_lb",
                            "-pix_fmt",
                            "yuv422p",
                            "-f",
                            "mxf_opatom"}},
        {"jpeg2000-mxf.mxf", "jpeg2000", lavfi(plainSource) + QStringList {"-c:v", "jpeg2000"}},
        {"mpeg4-avi.avi",
         "mpeg4",
         lavfi(plainSource) + QStringList {"-c:v", "mpeg4", "-bf", "2", "-q:v", "3"}},
        {"wmv2.wmv", "wmv2", lavfi(plainSource) + QStringList {"-c:v", "wmv2"}},
        // Xvid packs each B-frame into the chunk of the picture decoded before it, and leaves a chunk
        // empty for each picture it holds back: the AVI lists more places than the tool shows pictures.
        {"xvid-avi.avi",
         "libxvid",
         lavfi(plainSource) + QStringList {"-c:v", "libxvid", "-bf", "2", "-g", "12", "-q:v", "3"}},
        // Refreshed by stripes, with no keyframe after the first, and cut where a refresh begins: the
        // decoder is whole again only at the recovery point.
        {"h264-intra-refresh.mp4",
         "libx264",
         lavfi("testsrc2=s=160x90:r=25:d=1.2,gblur=sigma=1.5")
             + QStringList {"-c:v", "libx264", "-x264-params", "intra-refresh=1:keyint=10:bframes=0"}},
        {"intra-refresh-cut.mkv",
         "libx264",
         {"-i", "from:h264-intra-refresh.mp4", "-ss", "0.3", "-map", "0", "-c", "copy"}},
        // Cut from the open-GOP clip after its first frames without decoding: an edit list.
        {"edit-list.mov", "libx264", {"-ss", "0.12", "-i", "from:h264-open-gop.mov", "-c", "copy"}},
        // Shown turned a quarter, as the display matrix of a phone's portrait clip says.
        {"turned.mp4", "libx264", {"-i", "from:h264-mp4.mp4", "-c", "copy", "-metadata:s:v:0", "rotate=90"}},
        {"start-time.ts", "libx264", lavfi(plainSource) + QStringList {"-c:v", "libx264"}},
        {"rate-2997.mov",
         "libx264",
         lavfi("testsrc2=s=160x90:r=30000/1001:d=0.3") + QStringList {"-c:v", "libx264"},
         "29.97"},
        {"rate-5994.mov",
         "prores_ks",
         lavfi("testsrc2=s=160x90:r=60000/1001:d=0.15") + QStringList {"-c:v", "prores_ks"},
         "59.94"},
        // Four pictures 40 ms apart, then four 80 ms apart.
        {"variable-rate.mov",
         "libx264",
         lavfi(plainSource)
             + QStringList {"-vf",
                            "setpts='(N+max(N-4,0))*0.04/TB'",
                            "-fps_mode",
                            "passthrough",
                            "-c:v",
                            "libx264"},
         "25",
         false},
    };
    return list;
}

QStringList toolEncoders()
{
    QProcess tool;
    tool.start("ffmpeg", {"-hide_banner", "-encoders"});
    tool.waitForFinished(60000);
    QStringList names;
    for (const QByteArray &line : tool.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 1)
            names.append(QString::fromLatin1(fields[1]));
    }
    return names;
}

// The size of a file's pictures as the ffmpeg tool shows them (turned upright as the file says), and
// their pixel format as the ffprobe tool gives it.
struct Picture
{
    int width = 0;
    int height = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
};

Picture pictureOf(const QString &path)
{
    QProcess tool;
    tool.setStandardInputFile(QProcess::nullDevice());
    tool.start("ffmpeg",
               {"-v", "error", "-i", path, "-frames:v", "1", "-c:v", "pam", "-f", "image2pipe", "-"});
    tool.waitForFinished(60000);
    int shownWidth = 0, shownHeight = 0;
    for (const QByteArray &line : tool.readAllStandardOutput().split('\n')) {
        if (line.startsWith("WIDTH "))
            shownWidth = line.mid(6).toInt();
        else if (line.startsWith("HEIGHT "))
            shownHeight = line.mid(7).toInt();
        else if (line == "ENDHDR")
            break;
    }
    QProcess probe;
    probe.start("ffprobe",
                {"-v",
                 "error",
                 "-select_streams",
                 "v:0",
                 "-show_entries",
                 "stream=width,height,pix_fmt",
                 "-of",
                 "default=noprint_wrappers=1",
                 path});
    probe.waitForFinished(60000);
    Picture picture;
    for (const QByteArray &line : probe.readAllStandardOutput().split('\n')) {
        const QByteArray value = line.mid(line.indexOf('=') + 1).trimmed();
        if (line.startsWith("width="))
            picture.width = value.toInt();
        else if (line.startsWith("height="))
            picture.height = value.toInt();
        else if (line.startsWith("pix_fmt="))
            picture.format = av_get_pix_fmt(value.constData());
    }
    picture.width = shownWidth;
    picture.height = shownHeight;
    return picture;
}

// Every picture of `path` as R, G, B, A rows, in the order the tool decodes them (edit lists applied).
// `asTheEngine`: read as the engine reads them, 8-bit YUV with subsampled chroma with the scaler's plain
// bicubic flags, deeper YUV with its chroma interpolated to full width and rounded exactly; otherwise
// all YUV the latter way (to set a MOV's pictures, made from the decoder's YUV, beside its source's).
QList<QByteArray> toolFrames(const QString &path, const Picture &picture, bool asTheEngine)
{
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(picture.format);
    const bool plainFlags = asTheEngine && desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB)
                            && desc->comp[0].depth == 8 && desc->log2_chroma_w > 0;
    const int width = picture.width, height = picture.height;
    QProcess tool;
    tool.setStandardInputFile(QProcess::nullDevice());
    tool.start("ffmpeg",
               {"-nostdin",
                "-v",
                "error",
                "-i",
                path,
                "-sws_flags",
                plainFlags ? "bicubic" : engineSwsFlags,
                "-fps_mode",
                "passthrough",
                "-f",
                "rawvideo",
                "-pix_fmt",
                "rgba",
                "-"});
    tool.waitForFinished(120000);
    const QByteArray bytes = tool.readAllStandardOutput();
    const qsizetype frameBytes = qsizetype(width) * height * 4;
    QList<QByteArray> frames;
    for (qsizetype at = 0; frameBytes > 0 && at + frameBytes <= bytes.size(); at += frameBytes)
        frames.append(bytes.mid(at, frameBytes));
    return frames;
}

// The sweep's media, made once: the clips of the kinds whose encoders the tool has, and JPEG stills
// that must not be taken for damaged ones.
struct Media
{
    QList<Kind> clips;
    QStringList stills;
    QString error;
};

const Media &media()
{
    static const Media made = [] {
        EngineProcess::ensureApplication(); // for the picture writer's plug-ins
        Media m;
        const QStringList encoders = toolEncoders();
        const QString dir = ConvertFixtures::folder();
        for (Kind kind : kinds()) {
            if (!encoders.contains(kind.encoder))
                continue;
            for (QString &argument : kind.arguments) {
                if (argument.startsWith("from:"))
                    argument = dir + u'/' + argument.mid(5);
            }
            const QString error = ffmpeg(kind.arguments + QStringList {dir + u'/' + kind.file});
            if (!error.isEmpty()) {
                m.error += QStringLiteral("%1: %2\n").arg(kind.file, error);
                continue;
            }
            m.clips.append(kind);
        }
        // Plain, with restart markers (the encoder writes them between slices), progressive, and with
        // data after the end marker (a second picture, other bytes).
        const QString plain = dir + "/plain.jpg";
        const QString still = QStringLiteral("testsrc2=s=160x90,gblur=sigma=1.5");
        QString error = ffmpeg(lavfi(still) + QStringList {"-frames:v", "1", plain});
        if (error.isEmpty())
            error = ffmpeg(
                lavfi(still)
                + QStringList {"-frames:v", "1", "-threads", "4", "-slices", "4", dir + "/restarts.jpg"});
        // The portrait picture's pattern is softer: turned, its colour detail runs across, where a
        // MOV's 4:2:2 halves it and this JPEG's centred chroma shifts it.
        if (error.isEmpty())
            error = ffmpeg(lavfi("testsrc2=s=160x90,gblur=sigma=3")
                           + QStringList {"-frames:v", "1", dir + "/upright.jpg"});
        if (!error.isEmpty()) {
            m.error += error;
            return m;
        }
        QImageWriter progressive(dir + "/progressive.jpg", "jpeg");
        progressive.setProgressiveScanWrite(true);
        if (!progressive.write(QImage(plain)))
            m.error += "progressive.jpg: " + progressive.errorString() + u'\n';
        auto bytesOf = [&](const QString &name) {
            QFile file(dir + u'/' + name);
            file.open(QIODevice::ReadOnly);
            return file.readAll();
        };
        if (!bytesOf("restarts.jpg").contains("\xff\xdd") || !bytesOf("progressive.jpg").contains("\xff\xc2"))
            m.error += "restarts.jpg has no restart interval or progressive.jpg is not progressive\n";
        const QByteArray jpeg = bytesOf("plain.jpg");
        // A camera's portrait picture: EXIF orientation 6, a big-endian directory of one tag.
        const QByteArray exif("\xFF\xE1\x00\x22"
                              "Exif\0\0MM\x00\x2A\x00\x00\x00\x08\x00\x01"
                              "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00\x00\x00\x00\x00",
                              36);
        const QList<std::pair<QString, QByteArray>> trailed {
            {"two-pictures.jpg", jpeg + jpeg},
            {"trailing-bytes.jpg", jpeg + QByteArray(3000, '\x5a')},
            {"portrait.jpg", bytesOf("upright.jpg").left(2) + exif + bytesOf("upright.jpg").mid(2)}};
        for (const auto &[name, bytes] : trailed) {
            QFile out(dir + u'/' + name);
            out.open(QIODevice::WriteOnly);
            out.write(bytes);
        }
        m.stills = {"plain.jpg",
                    "restarts.jpg",
                    "progressive.jpg",
                    "two-pictures.jpg",
                    "trailing-bytes.jpg",
                    "portrait.jpg"};
        return m;
    }();
    return made;
}

QString baseName(const QString &file)
{
    return QFileInfo(file).completeBaseName();
}

// Peak signal-to-noise ratio of two equally long pictures, in dB (1000 for equal ones).
double psnr(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size() || a.isEmpty())
        return 0;
    double sum = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const double d = double(uint8_t(a[i])) - double(uint8_t(b[i]));
        sum += d * d;
    }
    return sum == 0 ? 1000 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

// The player's pictures may differ from the tool's by a colour conversion's step or two.
constexpr int slack = 3;
// A written MOV is encoded again (ProRes, its chroma resampled to 4:2:2, some kinds by way of 8-bit RGB),
// so its frames are held to the tool's decode of their source frames by their signal-to-noise ratio:
// the same frame comes out at 38 to 56 dB, the frames beside it at 19 to 32 dB.
constexpr double matchingPsnr = 35.0;

// Converts every kind to MOV at its own rate divided by `step` (and the stills, at 1), one
// run per rate: none is refused, and written frame k is the tool's decode of source frame k × step.
void convertEveryKind(int step)
{
    const Media &m = media();
    ASSERT_TRUE(m.error.isEmpty()) << m.error.toStdString();
    EXPECT_GE(m.clips.size(), 15) << "the ffmpeg tool lacks encoders of most kinds";

    QMap<QString, QList<Kind>> byRate;
    for (const Kind &kind : m.clips)
        byRate[kind.movFps].append(kind);
    for (auto run = byRate.cbegin(); run != byRate.cend(); ++run) {
        TestFolder dest;
        QList<JobRow> rows;
        const bool stills = run.key() == "25" && step == 1;
        for (const Kind &kind : run.value())
            rows.append({"clip", ConvertFixtures::path(kind.file), ""});
        if (stills) {
            for (const QString &still : m.stills)
                rows.append({"still", ConvertFixtures::path(still), ""});
        }
        QJsonObject job = makeJob("QuickTime MOV", "1080p25", dest.path(), rows);
        job["movFPS"] = step == 1 ? run.key() : QString::number(run.key().toDouble() / step, 'g', 10);
        EngineProcess engine;
        const QJsonObject result = engine.call("convert", job, 300000);
        EXPECT_EQ(result["failed"], 0) << QJsonDocument(result["problems"].toArray()).toJson().toStdString();

        for (const JobRow &row : rows) {
            const QString name = QFileInfo(row.path).fileName();
            SCOPED_TRACE(name.toStdString());
            const bool timed = std::none_of(m.clips.begin(), m.clips.end(), [&](const Kind &kind) {
                return kind.file == name && !kind.evenTiming;
            });
            const QString written = dest.file(baseName(name) + ".mov");
            ASSERT_TRUE(QFileInfo::exists(written));
            const Picture picture = pictureOf(row.path);
            ASSERT_GT(picture.width, 0);
            const QList<QByteArray> source = toolFrames(row.path, picture, false);
            const QList<QByteArray> output
                = toolFrames(written, {picture.width, picture.height, pictureOf(written).format}, false);
            ASSERT_FALSE(source.isEmpty());
            if (!timed)
                continue;
            ASSERT_EQ(output.size(), (source.size() + step - 1) / step);
            for (int frame = 0; frame < output.size(); ++frame) {
                const int taken = frame * step;
                const double same = psnr(output[frame], source[taken]);
                EXPECT_GE(same, matchingPsnr) << "frame " << frame;
                for (const int beside : {taken - 1, taken + 1}) {
                    if (beside >= 0 && beside < source.size()) {
                        EXPECT_GT(same, psnr(output[frame], source[beside])) << "frame " << frame;
                    }
                }
            }
        }
    }
}

} // namespace

TEST(CleanClipSweep, EveryKindConvertsAndEachWrittenFrameIsTheToolsDecodeOfThatFrame)
{
    convertEveryKind(1);
}

// At half its rate a clip's conversion passes every other picture over, and reads on past it to see
// whether a picture taken was decoded from a damaged one: no healthy clip is taken for damaged.
TEST(CleanClipSweep, EveryKindAtHalfItsRateConvertsAndTakesEveryOtherFrame)
{
    convertEveryKind(2);
}

namespace {

// Opens every clip and still of the sweep in the player and asks for its frames in the order `order`
// gives for a clip of n frames: each must be served, and match the tool's decode of that frame.
void playEveryKind(const std::function<QList<int>(int)> &order)
{
    const Media &m = media();
    ASSERT_TRUE(m.error.isEmpty()) << m.error.toStdString();
    QStringList files;
    for (const Kind &kind : m.clips)
        files.append(kind.file);
    files += m.stills;

    EngineProcess engine;
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        const bool timed = std::none_of(m.clips.begin(), m.clips.end(), [&](const Kind &kind) {
            return kind.file == file && !kind.evenTiming;
        });
        const QString path = ConvertFixtures::path(file);
        const QJsonObject clip = engine.call("player_open", {{"path", path}, {"slots", 4}});
        const int width = clip["width"].toInt(), height = clip["height"].toInt(),
                  frames = clip["frames"].toInt();
        const QList<QByteArray> reference = toolFrames(path, {width, height, pictureOf(path).format}, true);
        if (timed) {
            EXPECT_EQ(frames, reference.size());
        }
        PlayerFixtures::MappedBuffer buffer(clip);
        ASSERT_TRUE(buffer.isMapped());
        const QList<int> indexes = order(frames);
        for (int step = 0; step < indexes.size(); ++step) {
            const int index = indexes[step];
            const int slot = step % 4;
            const QJsonObject reply = engine.request("player_frame", {{"index", index}, {"slot", slot}});
            EXPECT_EQ(reply["ok"], true) << index << ": " << reply["error"].toString().toStdString();
            if (!timed || index >= reference.size() || reply["ok"] != true)
                continue;
            const Difference d = compare(buffer.slot(slot), reference[index], slack);
            EXPECT_EQ(d.beyondSlack, 0) << "frame " << index << ", largest difference " << d.largest;
        }
    }
}

} // namespace

TEST(CleanClipSweep, ThePlayerServesEveryFrameOfEveryKindInOrderAsTheToolDecodesIt)
{
    playEveryKind([](int frames) {
        QList<int> indexes;
        for (int index = 0; index < frames; ++index)
            indexes.append(index);
        return indexes;
    });
}

// Each frame after a seek back to it from the frame after it and from the last frame: in an open-GOP
// H.264 clip (and the clip cut from it by an edit list) a seek lands on a keyframe whose decoder holds
// back the pictures after it that it decoded before it gave the keyframe out, in MPEG program and
// transport streams a seek lands between keyframes, and in the MXF files of H.264 the pictures' times
// are not the container's.
TEST(CleanClipSweep, ThePlayerServesEveryFrameOfEveryKindAfterASeekBack)
{
    playEveryKind([](int frames) {
        QList<int> indexes;
        for (int index = frames - 2; index >= 0; --index)
            indexes += {frames - 1, index + 1, index};
        return indexes;
    });
}
