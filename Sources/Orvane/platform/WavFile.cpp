/*
 * Turns a RIFF/WAVE byte image into a WavFile. read loads the whole file and hands the bytes to
 * parse. parse walks the chunks from offset 12, taking the format fields from "fmt " and the
 * samples from "data", and stops once both are found. The format code and bit depth then choose a
 * Sample kind. The data is cut to whole frames, and 24-bit samples are widened so that the bytes
 * match bytesPerSample.
 */
#include "WavFile.h"

#include <QFile>
#include <QtEndian>

namespace {

// WAVE format tags: integer PCM, IEEE float, and the extensible form whose real code sits in its
// sub-format.
constexpr quint16 formatPcm = 1;
constexpr quint16 formatFloat = 3;
constexpr quint16 formatExtensible = 0xfffe;

// The caller must keep at + 2 (at + 4 for read32) within bytes; parse checks the available chunk
// size first.
quint16 read16(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

quint32 read32(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

// 24-bit little-endian samples as 32-bit ones, the value in the upper three bytes.
QByteArray widen24(const QByteArray &data)
{
    // Trailing bytes that do not make up a whole sample are dropped.
    const qsizetype samples = data.size() / 3;
    QByteArray wide(samples * 4, Qt::Uninitialized);
    const auto *in = reinterpret_cast<const uchar *>(data.constData());
    for (qsizetype i = 0; i < samples; ++i, in += 3) {
        // Bytes 01 02 03 become 0x03020100: the top byte carries the sign, so the value stays a
        // valid signed 32-bit sample.
        const quint32 value = (quint32(in[0]) << 8) | (quint32(in[1]) << 16) | (quint32(in[2]) << 24);
        qToLittleEndian(value, wide.data() + i * 4);
    }
    return wide;
}

} // namespace

int WavFile::bytesPerSample() const
{
    switch (sample) {
    case Sample::uint8: return 1;
    case Sample::int16: return 2;
    case Sample::int32:
    case Sample::float32: return 4;
    }
    // Reached only for a value outside the enum.
    return 0;
}

std::optional<WavFile> WavFile::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parse(file.readAll());
}

std::optional<WavFile> WavFile::parse(const QByteArray &bytes)
{
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return std::nullopt;
    std::optional<quint16> format;
    quint16 channels = 0, bits = 0;
    quint32 rate = 0;
    std::optional<QByteArray> data;
    for (qsizetype at = 12; at + 8 <= bytes.size();) {
        const QByteArray id = bytes.mid(at, 4);
        const qsizetype size = qsizetype(read32(bytes, at + 4));
        const qsizetype body = at + 8;
        // A chunk whose size runs past the end keeps only the bytes that are there, as for a
        // truncated "data" chunk.
        const qsizetype available = std::min<qsizetype>(size, bytes.size() - body);
        if (id == "fmt ") {
            if (available < 16)
                return std::nullopt;
            format = read16(bytes, body);
            channels = read16(bytes, body + 2);
            rate = read32(bytes, body + 4);
            // Bits per sample sit at offset 14, after the byte rate and the block alignment.
            bits = read16(bytes, body + 14);
            if (*format == formatExtensible) {
                if (available < 26)
                    return std::nullopt;
                format = read16(bytes, body + 24); // the sub-format GUID begins with the format code
            }
        } else if (id == "data") {
            data = bytes.mid(body, available);
        }
        // Stops early, so chunks after both are found are never read.
        if (data && format)
            break;
        // Chunks are padded to an even length.
        at = body + size + (size & 1);
    }
    // The upper bound keeps the rate within int and rejects absurd headers.
    if (!format || !data || channels < 1 || rate < 1 || rate > 1'000'000)
        return std::nullopt;

    WavFile wav;
    wav.sampleRate = int(rate);
    wav.channels = channels;
    if (*format == formatPcm && bits == 8)
        wav.sample = Sample::uint8;
    else if (*format == formatPcm && bits == 16)
        wav.sample = Sample::int16;
    else if (*format == formatPcm && (bits == 24 || bits == 32))
        wav.sample = Sample::int32;
    else if (*format == formatFloat && bits == 32)
        wav.sample = Sample::float32;
    else
        return std::nullopt;
    // Never zero here, because every accepted format has at least 8 bits and at least one channel;
    // 24-bit stereo gives 6.
    const qsizetype frameBytes = qsizetype(bits / 8) * channels;
    // A 13-byte 24-bit stereo data chunk keeps 12 bytes (two frames).
    wav.data = data->left(data->size() - data->size() % frameBytes);
    if (bits == 24)
        wav.data = widen24(wav.data);
    return wav;
}
