#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The units of coded video: MPEG-1/2/4 and H.264/HEVC streams with start codes (00 00 01), and the
// H.264/HEVC units of MP4-style packets led by their length.

// Where the start code 00 00 01 at or after `from` begins; `size` when there is none.
inline size_t startCodeAt(const uint8_t *data, size_t size, size_t from)
{
    for (size_t at = from + 2; at < size; ++at) {
        const auto *one = static_cast<const uint8_t *>(std::memchr(data + at, 1, size - at));
        if (!one)
            break;
        at = size_t(one - data);
        if (data[at - 1] == 0 && data[at - 2] == 0)
            return at - 2;
    }
    return size;
}

// Calls `unit` with each NAL unit of a packet (its bytes after the start code, or after the length
// field of `lengthBytes` bytes; 0: start codes) until it returns false; false when the packet does not
// split into whole units.
template<typename Unit>
bool forEachCodedUnit(const uint8_t *data, size_t size, int lengthBytes, Unit &&unit)
{
    if (lengthBytes > 0) {
        size_t at = 0;
        while (at < size) {
            if (size - at < size_t(lengthBytes))
                return false;
            size_t length = 0;
            for (int i = 0; i < lengthBytes; ++i)
                length = (length << 8) | data[at + size_t(i)];
            at += size_t(lengthBytes);
            if (length == 0 || length > size - at)
                return false;
            if (!unit(data + at, length))
                return true;
            at += length;
        }
        return true;
    }
    size_t at = startCodeAt(data, size, 0);
    if (at == size)
        return false;
    while (at < size) {
        const size_t begin = at + 3;
        const size_t next = startCodeAt(data, size, begin);
        if (!unit(data + begin, next - begin))
            return true;
        at = next;
    }
    return true;
}
