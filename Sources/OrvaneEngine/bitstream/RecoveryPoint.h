#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

struct AVCodecParameters;
struct AVPacket;

// An H.264 picture that its container (and the codec's parser) calls a keyframe because it carries a
// recovery point, not because it is an IDR picture: a stream refreshed by intra-coded stripes instead
// of keyframes marks the start of each refresh so. Its picture and those after it are whole only from
// the recovery point on, which the decoder waits for before it gives a picture out: the recovery point
// SEI message says how many frames on it lies (counted in frame_num, which pictures that no picture
// refers to do not advance). Reads the packet's units only, no decoding. Stateless after construction;
// any thread.
class RecoveryPoint
{
public:
    explicit RecoveryPoint(const AVCodecParameters *par);

    // The recovery point's distance in frames when `packet` (one whole H.264 picture) holds no slice
    // of an IDR picture and an SEI message of a recovery point that lies on from it; nothing otherwise
    // (a recovery point at the picture itself makes it whole, as a keyframe is), and for other codecs.
    std::optional<int> framesTo(const AVPacket *packet) const;

private:
    static std::optional<int> recoveryIn(const uint8_t *unit, size_t size);

    bool m_h264 = false;
    int m_lengthBytes = 0; // units led by their length in that many bytes; 0: start codes
};
