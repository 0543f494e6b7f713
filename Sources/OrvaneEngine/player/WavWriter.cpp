/*
 * Writes a WAV file by putting a header with zero sizes first, appending little-endian samples
 * while counting their bytes, then seeking back in finish to rewrite the header with the real
 * sizes. Every I/O failure goes through fail, which closes and removes the file and marks it
 * finished, so the destructor does nothing more. A writer destroyed before finish removes its file
 * too.
 */
#include "WavWriter.h"

#include "core/CommandError.h"

#include <QtEndian>

#include <algorithm>
#include <limits>

WavWriter::WavWriter(const QString &path, int sampleRate, int channels)
    : m_file(path)
    , m_sampleRate(sampleRate)
    , m_channels(channels)
{
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail();
    // The zero-size header takes the 44 bytes that finish later overwrites.
    writeHeader(0);
}

WavWriter::~WavWriter()
{
    if (!m_finished && m_file.isOpen()) {
        m_file.close();
        m_file.remove();
    }
}

void WavWriter::fail()
{
    const QString why = m_file.errorString();
    m_file.close();
    m_file.remove();
    m_finished = true;
    throw CommandError(QStringLiteral("Could not write the sound file %1: %2.").arg(m_file.fileName(), why));
}

void WavWriter::writeHeader(uint64_t dataBytes)
{
    // The RIFF sizes are 32-bit; sound beyond 4 GB keeps its bytes but the header saturates.
    const uint32_t data = uint32_t(std::min<uint64_t>(dataBytes, std::numeric_limits<uint32_t>::max() - 36));
    const uint16_t blockAlign = uint16_t(m_channels * 2);
    char header[44];
    auto put32 = [&](int at, uint32_t v) { qToLittleEndian(v, header + at); };
    auto put16 = [&](int at, uint16_t v) { qToLittleEndian(v, header + at); };
    std::copy_n("RIFF", 4, header);
    put32(4, 36 + data);
    std::copy_n("WAVEfmt ", 8, header + 8);
    put32(16, 16);
    put16(20, 1); // PCM
    put16(22, uint16_t(m_channels));
    put32(24, uint32_t(m_sampleRate));
    // Byte rate: 48000 Hz × 4-byte blocks (2 channels × 2 bytes) gives 192000.
    put32(28, uint32_t(m_sampleRate) * blockAlign);
    put16(32, blockAlign);
    put16(34, 16);
    std::copy_n("data", 4, header + 36);
    put32(40, data);
    if (m_file.write(header, sizeof header) != qint64(sizeof header))
        fail();
}

void WavWriter::write(const int16_t *samples, int64_t sampleFrames)
{
    const int64_t bytes = sampleFrames * m_channels * 2;
    // A count of zero or less writes nothing and leaves m_dataBytes as it is.
    if (bytes <= 0)
        return;
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        if (m_file.write(reinterpret_cast<const char *>(samples), bytes) != bytes)
            fail();
    } else {
        QByteArray swapped(bytes, Qt::Uninitialized);
        // On a big-endian host the samples are swapped into a copy, because WAV data is
        // little-endian.
        qToLittleEndian<int16_t>(samples, sampleFrames * m_channels, swapped.data());
        if (m_file.write(swapped) != bytes)
            fail();
    }
    m_dataBytes += uint64_t(bytes);
}

void WavWriter::finish()
{
    if (!m_file.seek(0))
        fail();
    writeHeader(m_dataBytes);
    if (!m_file.flush())
        fail();
    m_file.close();
    // Errors raised while closing show up in error(), so they are checked after the close.
    if (m_file.error() != QFileDevice::NoError)
        fail();
    m_finished = true;
}
