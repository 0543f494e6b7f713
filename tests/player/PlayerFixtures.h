#pragma once

#include <QByteArray>
#include <QFile>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// Helpers of the player tests: independent reference frames, hand-made store files, and the frame
// buffer mapped the way the application maps it.
namespace PlayerFixtures {

QString testMedia(const QString &name);

// Frame `index` of `path` as R, G, B, A rows, decoded by the ffmpeg command-line tool; empty on failure.
// `swsFlags` (optional) are the tool's scaler flags for the conversion to R, G, B, A.
QByteArray ffmpegFrame(const QString &path, int index, const QString &swsFlags = {});

// Every frame of `path` as R, G, B, A rows of `frameBytes` bytes, decoded by the ffmpeg command-line
// tool in one run, through the filter `filter` ("fps=50") or, without one, every picture as decoded;
// read with `swsFlags` as ffmpegFrame reads. Empty on failure.
std::vector<QByteArray> ffmpegFrames(const QString &path,
                                     int64_t frameBytes,
                                     const QString &filter = {},
                                     const QString &swsFlags = {});

// The scaler flags with which the ffmpeg tool reads YUV as the engine does: subsampled chroma
// interpolated to full width and rounded exactly (the tool's default truncates 10-bit 4:2:2 by up to
// three levels).
inline const char *const engineSwsFlags = "bicubic+full_chroma_int+accurate_rnd";

// Runs the ffmpeg command-line tool with `args` (quiet, no standard input); true when it succeeded.
bool ffmpeg(const QStringList &args);
// What the ffmpeg command-line tool run with `args` (quiet, no standard input) writes on its standard
// output; empty on failure.
QByteArray ffmpegOutput(const QStringList &args);

// Writes a store clip in the engine's own layout ("SWS1" or "EIF1" magic), frames given as RGBA rows,
// sound as interleaved 16-bit stereo at 48 kHz (SWS only).
void writeStoreFile(const QString &path,
                    const char *magic,
                    int width,
                    int height,
                    const std::vector<QByteArray> &frames,
                    bool hasKey,
                    const std::vector<int16_t> &sound = {});

// Largest difference of two equally long byte strings, how many bytes differ by more than `slack`, and
// the mean difference of a byte.
struct Difference
{
    int largest = 0;
    int64_t beyondSlack = 0;
    double mean = 0.0;
};
Difference compare(const QByteArray &a, const QByteArray &b, int slack);

// True when the alpha bytes of an RGBA picture take more than one value.
bool alphaVaries(const QByteArray &rgba);
bool alphaOpaque(const QByteArray &rgba);

// The frame buffer of a "player_open" reply, mapped read-only and shared for slots × slotBytes bytes.
class MappedBuffer
{
public:
    explicit MappedBuffer(const QJsonObject &clip);
    bool isMapped() const { return m_base != nullptr; }
    QByteArray slot(int slot) const; // the first width × height × 4 bytes of the slot

private:
    QFile m_file;
    uchar *m_base = nullptr;
    int64_t m_slotBytes = 0;
    int64_t m_frameBytes = 0;
};

} // namespace PlayerFixtures
