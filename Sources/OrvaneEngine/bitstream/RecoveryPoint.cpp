/*
 * Finds, without decoding, how many frames ahead of an H.264 picture its recovery point lies. The
 * constructor learns from the codec parameters whether the stream is H.264 and whether its units
 * are length-led (an avcC record) or led by start codes. framesTo walks the packet's units with
 * forEachCodedUnit, notes slices and IDR slices, and hands each SEI unit to recoveryIn until one
 * yields a count. recoveryIn removes emulation prevention bytes, walks the SEI messages and reads
 * recovery_frame_cnt with RbspBits. Nothing is kept between packets.
 */
#include "RecoveryPoint.h"

#include "bitstream/CodedUnits.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <vector>

namespace {

// H.264 nal_unit_type values (1 to 5 are slices, 5 those of an IDR picture, 6 SEI) and payloadType
// 6, a recovery point.
constexpr int sliceUnit = 1;
constexpr int idrSliceUnit = 5;
constexpr int seiUnit = 6;
constexpr int recoveryPointPayload = 6;

// Exp-Golomb and plain bits of an RBSP; reading past its end fails.
class RbspBits
{
public:
    explicit RbspBits(std::vector<uint8_t> bytes)
        : m_bytes(std::move(bytes))
    { }

    // ue(v): counts zero bits up to the first 1, then reads that many bits; e.g. 00101 gives zeros
    // 2 and rest 01, so (1 << 2) - 1 + 1 = 4. More than 31 zeros fails, so the shift stays below
    // 32.
    std::optional<uint32_t> unsignedGolomb()
    {
        int zeros = 0;
        for (;;) {
            const std::optional<uint32_t> bit = read(1);
            if (!bit)
                return std::nullopt;
            if (*bit == 1)
                break;
            if (++zeros > 31)
                return std::nullopt;
        }
        const std::optional<uint32_t> rest = read(zeros);
        if (!rest)
            return std::nullopt;
        return (uint32_t(1) << zeros) - 1 + *rest;
    }

    // Most significant bit first; a count of 0 gives 0 without reading.
    std::optional<uint32_t> read(int count)
    {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            if (m_at >= m_bytes.size() * 8)
                return std::nullopt;
            value = (value << 1) | ((m_bytes[m_at >> 3] >> (7 - (m_at & 7))) & 1);
            ++m_at;
        }
        return value;
    }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_at = 0;
};

} // namespace

RecoveryPoint::RecoveryPoint(const AVCodecParameters *par)
{
    if (par->codec_id != AV_CODEC_ID_H264)
        return;
    m_h264 = true;
    // An avcC record: its fifth byte holds the length fields' size less one.
    if (par->extradata && par->extradata_size >= 7 && par->extradata[0] == 1)
        m_lengthBytes = (par->extradata[4] & 3) + 1;
}

// The recovery_frame_cnt of a recovery point message in an SEI unit.
std::optional<int> RecoveryPoint::recoveryIn(const uint8_t *unit, size_t size)
{
    // The payload as the bytes it stands for: an emulation prevention byte follows each 00 00.
    std::vector<uint8_t> bytes;
    bytes.reserve(size);
    int zeros = 0;
    // Starts at 1 to skip the one-byte unit header; e.g. 00 00 03 01 becomes 00 00 01, and the
    // zero count restarts after the dropped 03.
    for (size_t i = 1; i < size; ++i) {
        if (zeros >= 2 && unit[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = unit[i] == 0 ? zeros + 1 : 0;
        bytes.push_back(unit[i]);
    }
    size_t at = 0;
    // payloadType and payloadSize: each FF adds 255 and the first other byte ends the value, so FF
    // 05 gives 260. It fails when the bytes end before that byte.
    auto value = [&]() -> std::optional<size_t> {
        size_t sum = 0;
        while (at < bytes.size() && bytes[at] == 0xFF)
            sum += bytes[at++];
        if (at >= bytes.size())
            return std::nullopt;
        return sum + bytes[at++];
    };
    // Messages follow one another until the trailing bits.
    while (at < bytes.size() && bytes[at] != 0x80) {
        const std::optional<size_t> type = value();
        const std::optional<size_t> length = value();
        // A size larger than what is left ends the search instead of reading past the payload.
        if (!type || !length || *length > bytes.size() - at)
            return std::nullopt;
        // Only the first recovery point message in the unit is read.
        if (*type == recoveryPointPayload) {
            RbspBits bits(
                std::vector<uint8_t>(bytes.begin() + ptrdiff_t(at), bytes.begin() + ptrdiff_t(at + *length)));
            const std::optional<uint32_t> frames = bits.unsignedGolomb();
            // A count above 65535, or bits that run out, gives nothing.
            if (frames && *frames < 65536)
                return int(*frames);
            return std::nullopt;
        }
        at += *length;
    }
    return std::nullopt;
}

std::optional<int> RecoveryPoint::framesTo(const AVPacket *packet) const
{
    if (!m_h264 || !packet->data || packet->size <= 0)
        return std::nullopt;
    bool idr = false;
    bool slice = false;
    std::optional<int> recovery;
    // Every callback here returns true, so a false result comes from forEachCodedUnit itself, and
    // the answer is then nothing.
    const bool whole = forEachCodedUnit(
        packet->data, size_t(packet->size), m_lengthBytes, [&](const uint8_t *unit, size_t length) {
            // A unit needs its header byte and at least one more.
            if (length < 2)
                return true;
            // nal_unit_type is the low five bits of the first byte.
            const int type = unit[0] & 0x1f;
            idr = idr || type == idrSliceUnit;
            slice = slice || (type >= sliceUnit && type <= idrSliceUnit);
            if (type == seiUnit && !recovery)
                recovery = recoveryIn(unit, length);
            return true;
        });
    // An IDR slice, no slice, no readable recovery point, or a count of 0 all give nothing; e.g. a
    // non-IDR slice with recovery_frame_cnt 3 gives 3.
    if (!whole || idr || !slice || !recovery || *recovery == 0)
        return std::nullopt;
    return recovery;
}
