/*
 * Writes a TGA file piecewise through one FileIo: the header at creation, each band of rows at the
 * offset its rows occupy, and the footer after the whole pixel area in finish, so bands may arrive
 * in any order.
 */
#include "TgaBandWriter.h"

#include "media/TgaReader.h"
#include "media/TgaWriter.h"

#include <sys/uio.h>

#include <vector>

TgaBandWriter::TgaBandWriter(int dirFd, const QString &name, int width, int height, bool keyed)
    : m_file(FileIo::createIn(dirFd, name))
    , m_width(width)
    , m_height(height)
    , m_keyed(keyed)
{
    uint8_t header[TgaReader::headerBytes];
    TgaWriter::header(header, width, height, keyed);
    m_file.writeAt(0, header, sizeof header);
}

void TgaBandWriter::writeRows(int y0, int rows, const uint8_t *pixels)
{
    const int64_t row = int64_t(m_width) * (m_keyed ? 4 : 3);
    if (m_keyed) {
        // Keyed rows are stored in the order given, so a band is one contiguous write.
        m_file.writeAt(TgaReader::headerBytes + row * y0, pixels, size_t(row * rows));
        return;
    }
    // Bottom row first: the band's rows lie together in the file, last row first.
    std::vector<iovec> pieces;
    pieces.reserve(size_t(rows));
    for (int y = rows - 1; y >= 0; --y)
        pieces.push_back({const_cast<uint8_t *>(pixels) + row * y, size_t(row)});
    // The offset counts from the bottom: with height 1080, rows 0 … 9 land in file rows 1070 …
    // 1079, written 9 down to 0 in one gathered write.
    m_file.writeGatheredAt(TgaReader::headerBytes + row * (m_height - y0 - rows), pieces.data(), rows);
}

void TgaBandWriter::finish()
{
    uint8_t footer[TgaWriter::footerBytes];
    TgaWriter::footer(footer);
    m_file.writeAt(
        TgaReader::headerBytes + int64_t(m_width) * m_height * (m_keyed ? 4 : 3), footer, sizeof footer);
    m_file.close();
}
