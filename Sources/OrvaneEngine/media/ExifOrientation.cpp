#include "ExifOrientation.h"

#include <QFile>

#include <cstdint>

namespace {

// Markers without a length: the start of the file, restart markers, and the lone TEM.
bool standsAlone(uint8_t marker)
{
    return marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

} // namespace

int ExifOrientation::ofJpeg(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray start = file.read(2);
    if (start != QByteArray("\xFF\xD8", 2))
        return 0;
    // The EXIF block comes among the first segments; a file that holds none gives up at its scan.
    constexpr int maxSegments = 64;
    for (int segment = 0; segment < maxSegments; ++segment) {
        char byte = 0;
        if (!file.getChar(&byte) || uint8_t(byte) != 0xFF)
            return 0;
        uint8_t marker = 0xFF;
        while (marker == 0xFF) { // fill bytes before a marker
            if (!file.getChar(&byte))
                return 0;
            marker = uint8_t(byte);
        }
        if (standsAlone(marker))
            continue;
        if (marker == 0xDA || marker == 0xD9) // the first scan, or the end
            return 0;
        const QByteArray length = file.read(2);
        if (length.size() != 2)
            return 0;
        const int bodySize = ((uint8_t(length[0]) << 8) | uint8_t(length[1])) - 2;
        if (bodySize < 0)
            return 0;
        if (marker == 0xE1) {
            const QByteArray body = file.read(bodySize);
            if (body.size() != bodySize)
                return 0;
            if (body.startsWith(QByteArray("Exif\0\0", 6)))
                return ofExif(body);
        } else if (!file.seek(file.pos() + bodySize)) {
            return 0;
        }
    }
    return 0;
}

int ExifOrientation::ofExif(const QByteArray &body)
{
    // "Exif\0\0", then a TIFF header: byte order, 42, the first directory's offset (from the header).
    constexpr int tiffStart = 6;
    const auto *tiff = reinterpret_cast<const uint8_t *>(body.constData()) + tiffStart;
    const int64_t size = int64_t(body.size()) - tiffStart;
    if (size < 8)
        return 0;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M'))
        return 0;
    auto u16 = [&](int64_t at) -> uint32_t {
        return little ? tiff[at] | (tiff[at + 1] << 8) : (tiff[at] << 8) | tiff[at + 1];
    };
    auto u32 = [&](int64_t at) -> uint32_t {
        return little ? u16(at) | (u16(at + 2) << 16) : (u16(at) << 16) | u16(at + 2);
    };
    if (u16(2) != 42)
        return 0;
    const int64_t directory = u32(4);
    if (directory < 8 || directory + 2 > size)
        return 0;
    const int64_t entries = u16(directory);
    for (int64_t i = 0; i < entries; ++i) {
        const int64_t entry = directory + 2 + i * 12;
        if (entry + 12 > size)
            return 0;
        constexpr uint32_t orientationTag = 0x0112, shortType = 3;
        if (u16(entry) != orientationTag)
            continue;
        if (u16(entry + 2) != shortType || u32(entry + 4) != 1)
            return 0;
        const uint32_t value = u16(entry + 8);
        return value >= 1 && value <= 8 ? int(value) : 0;
    }
    return 0;
}
