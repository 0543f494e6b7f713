/*
 * Walks an AVI's top-level RIFF chunks from the start of the file, looking for an idx1 chunk or an
 * indx inside the hdrl list, and compares the RIFF size with the file's size.
 */
#include "AviIndex.h"

#include <QFile>

#include <algorithm>

AviIndex AviIndex::of(const QString &path)
{
    AviIndex avi;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return avi;
    // Little-endian 32-bit value; callers have read at least four bytes from `at`.
    auto le32 = [](const QByteArray &bytes, qsizetype at) {
        const auto *b = reinterpret_cast<const uchar *>(bytes.constData() + at);
        return qint64(b[0]) | qint64(b[1]) << 8 | qint64(b[2]) << 16 | qint64(b[3]) << 24;
    };
    const QByteArray head = file.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "AVI ")
        return avi;
    // The RIFF size counts from after the 8-byte header.
    const qint64 riffEnd = 8 + le32(head, 4);
    avi.cutShort = riffEnd > file.size();
    for (qint64 at = 12; at + 8 <= std::min(riffEnd, file.size()) && !avi.listed;) {
        if (!file.seek(at))
            break;
        const QByteArray chunk = file.read(12);
        if (chunk.size() < 8)
            break;
        const qint64 size = le32(chunk, 4);
        if (chunk.startsWith("idx1"))
            avi.listed = true;
        else if (chunk.startsWith("LIST") && chunk.mid(8, 4) == "hdrl" && size < (qint64(1) << 24))
            avi.listed = file.read(size - 4).contains("indx");
        // Chunks are padded to an even size: a 13-byte chunk at 12 moves on to 12 + 8 + 13 + 1 =
        // 34.
        at += 8 + size + (size & 1);
    }
    return avi;
}
