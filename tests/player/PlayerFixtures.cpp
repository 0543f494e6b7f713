/*
 * Builds independent reference data for the player tests. ffmpeg and ffmpegOutput run the ffmpeg
 * command-line tool with quiet flags and no standard input; ffmpegFrame and ffmpegFrames ask it
 * for raw RGBA pictures. writeStoreFile writes a 512-byte header plus raw frames and sound, whose
 * offsets storeFrame in the outputs test reads back. compare, alphaVaries and alphaOpaque judge
 * RGBA bytes. MappedBuffer maps the engine's frame buffer file read-only, so a test can read a
 * slot after a "player_frame" request.
 */
#include "PlayerFixtures.h"
#include "TestWait.h"

#include <QProcess>
#include <QtEndian>

namespace PlayerFixtures {

QString testMedia(const QString &name)
{
    return QStringLiteral(ORVANE_TESTMEDIA_DIR "/") + name;
}

bool ffmpeg(const QStringList &args)
{
    QProcess process;
    // With standard input on the null device and -nostdin, the tool never waits for keyboard
    // input; -y lets it overwrite an existing output.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(
        QStringLiteral("ffmpeg"),
        QStringList {
            QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")}
            + args);
    // Success needs the tool to finish within the hang limit, exit normally and return code 0.
    return process.waitForFinished(TestWait::hangMs) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

QByteArray ffmpegOutput(const QStringList &args)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("ffmpeg"),
                  QStringList {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error")}
                      + args);
    // A run that hangs past the limit or exits non-zero yields an empty array, which callers treat
    // as failure.
    if (!process.waitForFinished(TestWait::hangMs) || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

QByteArray ffmpegFrame(const QString &path, int index, const QString &swsFlags)
{
    const QStringList flags
        = swsFlags.isEmpty() ? QStringList() : QStringList {QStringLiteral("-sws_flags"), swsFlags};
    // The comma inside select is escaped with a backslash so the filter graph does not split
    // there. passthrough keeps frame numbering as decoded, and -frames:v 1 stops after the
    // selected picture, written to standard output as RGBA.
    return ffmpegOutput(QStringList {QStringLiteral("-i"), path} + flags
                        + QStringList {QStringLiteral("-vf"),
                                       QStringLiteral("select=eq(n\\,%1)").arg(index),
                                       QStringLiteral("-fps_mode"),
                                       QStringLiteral("passthrough"),
                                       QStringLiteral("-frames:v"),
                                       QStringLiteral("1"),
                                       QStringLiteral("-f"),
                                       QStringLiteral("rawvideo"),
                                       QStringLiteral("-pix_fmt"),
                                       QStringLiteral("rgba"),
                                       QStringLiteral("-")});
}

std::vector<QByteArray>
ffmpegFrames(const QString &path, int64_t frameBytes, const QString &filter, const QString &swsFlags)
{
    QStringList args {QStringLiteral("-i"), path};
    if (!swsFlags.isEmpty())
        args += {QStringLiteral("-sws_flags"), swsFlags};
    // With no filter, passthrough keeps one output picture per decoded picture. A filter such as
    // "fps=50" replaces it.
    if (filter.isEmpty())
        args += {QStringLiteral("-fps_mode"), QStringLiteral("passthrough")};
    else
        args += {QStringLiteral("-vf"), filter};
    args += {QStringLiteral("-f"),
             QStringLiteral("rawvideo"),
             QStringLiteral("-pix_fmt"),
             QStringLiteral("rgba"),
             QStringLiteral("-")};
    const QByteArray raw = ffmpegOutput(args);
    std::vector<QByteArray> frames;
    // The output is cut into whole frames, and a trailing partial frame is dropped. For example,
    // with frameBytes 9216 and 27748 bytes of output, this gives 3 frames and leaves 100 bytes
    // unused.
    for (qsizetype at = 0; at + frameBytes <= raw.size(); at += frameBytes)
        frames.push_back(raw.mid(at, frameBytes));
    return frames;
}

void writeStoreFile(const QString &path,
                    const char *magic,
                    int width,
                    int height,
                    const std::vector<QByteArray> &frames,
                    bool hasKey,
                    const std::vector<int16_t> &sound)
{
    // The header is zero-filled, so every field not set below, and the padding after each text,
    // stays zero.
    QByteArray header(512, '\0');
    char *h = header.data();
    const int64_t frameBytes = int64_t(width) * height * 4;
    // Sound starts right after the last frame. For example, 2 frames of 4×2 pixels give frameBytes
    // 32 and a sound offset of 512 + 64 = 576.
    const int64_t soundOffset = 512 + frameBytes * int64_t(frames.size());
    const int64_t soundBytes = int64_t(sound.size()) * 2;
    memcpy(h, magic, 4);
    qToLittleEndian<uint16_t>(512, h + 4);
    qToLittleEndian<uint16_t>(1, h + 6);
    qToLittleEndian<uint32_t>(width, h + 8);
    qToLittleEndian<uint32_t>(height, h + 12);
    qToLittleEndian<uint32_t>(uint32_t(frames.size()), h + 16);
    qToLittleEndian<uint32_t>(25, h + 20);
    qToLittleEndian<uint32_t>(1, h + 24);
    h[28] = 0; // progressive
    h[29] = 1; // R, G, B, A rows
    h[30] = hasKey ? 1 : 0;
    qToLittleEndian<uint32_t>(7, h + 32);
    // Sample rate, channel count, bit depth and sound offset are written as zero when there is no
    // sound.
    qToLittleEndian<uint32_t>(sound.empty() ? 0 : 48000, h + 36);
    qToLittleEndian<uint16_t>(sound.empty() ? 0 : 2, h + 40);
    qToLittleEndian<uint16_t>(sound.empty() ? 0 : 16, h + 42);
    // Offset 48 holds where the first frame starts and offset 56 holds the bytes per frame;
    // storeFrame reads these two fields.
    qToLittleEndian<uint64_t>(512, h + 48);
    qToLittleEndian<uint64_t>(uint64_t(frameBytes), h + 56);
    qToLittleEndian<uint64_t>(sound.empty() ? 0 : uint64_t(soundOffset), h + 64);
    qToLittleEndian<uint64_t>(uint64_t(soundBytes), h + 72);
    memcpy(h + 80, "1080i50", 7);
    memcpy(h + 112, "fixture", 7);
    memcpy(h + 240, "2026-01-01T00:00:00Z", 20);

    QFile file(path);
    // If the file cannot be opened, nothing is written and the caller gets no signal.
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(header);
    for (const QByteArray &frame : frames)
        file.write(frame);
    // Each 16-bit sample is written little-endian, one at a time, after all frames.
    for (int16_t s : sound) {
        char le[2];
        qToLittleEndian(s, le);
        file.write(le, 2);
    }
}

Difference compare(const QByteArray &a, const QByteArray &b, int slack)
{
    Difference d;
    // Strings of different lengths get a result worse than any real byte difference: largest and
    // mean 256 (a byte differs by at most 255), and the longer length counted as beyond slack.
    if (a.size() != b.size())
        return {256, std::max(a.size(), b.size()), 256.0};
    int64_t sum = 0;
    // For example, deltas 3 and 10 with slack 3 give largest 10, one byte beyond slack (3 is not
    // above 3), and mean 6.5.
    for (qsizetype i = 0; i < a.size(); ++i) {
        const int delta = std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i])));
        d.largest = std::max(d.largest, delta);
        d.beyondSlack += delta > slack;
        sum += delta;
    }
    d.mean = a.isEmpty() ? 0.0 : double(sum) / double(a.size());
    return d;
}

bool alphaVaries(const QByteArray &rgba)
{
    // Each pixel's alpha from the second pixel on is compared with the first pixel's alpha at byte
    // 3. Fewer than two pixels never vary.
    for (qsizetype i = 7; i < rgba.size(); i += 4) {
        if (rgba[i] != rgba[3])
            return true;
    }
    return false;
}

bool alphaOpaque(const QByteArray &rgba)
{
    for (qsizetype i = 3; i < rgba.size(); i += 4) {
        if (uint8_t(rgba[i]) != 255)
            return false;
    }
    // An empty picture counts as not opaque.
    return !rgba.isEmpty();
}

MappedBuffer::MappedBuffer(const QJsonObject &clip)
    : m_file(clip.value(QStringLiteral("bufferPath")).toString())
    , m_slotBytes(clip.value(QStringLiteral("slotBytes")).toInteger())
    , m_frameBytes(clip.value(QStringLiteral("width")).toInteger()
                   * clip.value(QStringLiteral("height")).toInteger() * 4)
{
    // The mapping covers slots × slotBytes bytes, and only when that is positive and the file is
    // at least that long; otherwise m_base stays null and isMapped is false.
    const int64_t length = clip.value(QStringLiteral("slots")).toInteger() * m_slotBytes;
    if (length > 0 && m_file.open(QIODevice::ReadOnly) && m_file.size() >= length)
        m_base = m_file.map(0, length);
}

QByteArray MappedBuffer::slot(int slot) const
{
    // The copy starts at the slot's offset, so slot 2 with slotBytes 1000 starts at byte 2000. It
    // holds only width × height × 4 bytes, leaving any rest of the slot out.
    return QByteArray(reinterpret_cast<const char *>(m_base + slot * m_slotBytes), m_frameBytes);
}

} // namespace PlayerFixtures
