#pragma once

#include <cstddef>
#include <cstdint>

struct AVCodecParameters;
struct AVPacket;

// Whether the pictures decoded after a picture may be made from it, as its packet's headers tell
// without decoding: an MPEG-1/2 or MPEG-4 Part 2 B-picture, an H.264 picture all of whose slices say
// no picture refers to them (nal_ref_idc 0), and an HEVC sub-layer non-reference picture of the
// stream's highest sub-layer are referred to by none. Every other picture, and every picture of other
// codecs or whose headers cannot be read, may be. Owned by one reader; any thread.
class PictureRole
{
public:
    explicit PictureRole(const AVCodecParameters *par);

    // False only when the headers of `packet` (one whole picture) show that nothing refers to it.
    bool mayBeReferred(const AVPacket *packet);

private:
    enum class Codec { other, h264, hevc, mpeg12, mpeg4 };
    void noteParameterSets(const uint8_t *extradata, size_t size);
    void noteUnit(const uint8_t *unit, size_t size);

    Codec m_codec = Codec::other;
    int m_lengthBytes = 0; // H.264/HEVC units led by their length in that many bytes; 0: start codes
    int m_highestSubLayer = 6; // HEVC: the highest temporal sub-layer its sequence parameters allow
    bool m_subLayersKnown = false;
};
