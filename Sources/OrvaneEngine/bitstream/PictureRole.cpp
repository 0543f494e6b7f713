#include "PictureRole.h"

#include "bitstream/CodedUnits.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>

namespace {

// MPEG-1/2 and MPEG-4 Part 2: the coding types of the pictures in a packet, read after each start code
// `code` as `typeOf` gives it; `bType` is the type of a B-picture. True unless every picture found is
// a B-picture. `firstTells`: the first picture's type stands for the rest (the two fields of an MPEG-2
// frame are B-pictures both or neither).
template<typename TypeOf>
bool anyNotB(const uint8_t *data, size_t size, uint8_t code, int bType, bool firstTells, TypeOf &&typeOf)
{
    bool found = false;
    for (size_t at = startCodeAt(data, size, 0); at + 5 < size; at = startCodeAt(data, size, at + 3)) {
        if (data[at + 3] != code)
            continue;
        found = true;
        if (typeOf(data + at + 4) != bType)
            return true;
        if (firstTells)
            return false;
    }
    return !found;
}

} // namespace

PictureRole::PictureRole(const AVCodecParameters *par)
{
    const uint8_t *extradata = par->extradata;
    const size_t extraSize = par->extradata ? size_t(par->extradata_size) : 0;
    switch (par->codec_id) {
    case AV_CODEC_ID_H264:
        m_codec = Codec::h264;
        // An avcC record: its fifth byte holds the length fields' size less one.
        if (extraSize >= 7 && extradata[0] == 1)
            m_lengthBytes = (extradata[4] & 3) + 1;
        break;
    case AV_CODEC_ID_HEVC:
        m_codec = Codec::hevc;
        noteParameterSets(extradata, extraSize);
        break;
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO: m_codec = Codec::mpeg12; break;
    case AV_CODEC_ID_MPEG4: m_codec = Codec::mpeg4; break;
    default: break;
    }
}

// HEVC: the length fields' size and the sequence parameters of an hvcC record, or the units of
// parameter sets given with start codes.
void PictureRole::noteParameterSets(const uint8_t *extradata, size_t size)
{
    // Told apart as the decoder tells them: a record starts with its version, not a start code.
    const bool record = size > 3 && (extradata[0] || extradata[1] || extradata[2] > 1);
    if (!record) {
        forEachCodedUnit(extradata, size, m_lengthBytes, [this](const uint8_t *unit, size_t length) {
            noteUnit(unit, length);
            return true;
        });
        return;
    }
    if (size < 23)
        return;
    m_lengthBytes = (extradata[21] & 3) + 1;
    size_t at = 23;
    for (int array = 0; array < extradata[22] && at + 3 <= size; ++array) {
        const int units = (extradata[at + 1] << 8) | extradata[at + 2];
        at += 3;
        for (int i = 0; i < units && at + 2 <= size; ++i) {
            const size_t length = size_t((extradata[at] << 8) | extradata[at + 1]);
            at += 2;
            if (length > size - at)
                return;
            noteUnit(extradata + at, length);
            at += length;
        }
    }
}

// HEVC: a sequence parameter set tells how many temporal sub-layers the pictures may have.
void PictureRole::noteUnit(const uint8_t *unit, size_t size)
{
    if (m_codec != Codec::hevc || size < 3 || ((unit[0] >> 1) & 0x3f) != 33)
        return;
    const int highest = (unit[2] >> 1) & 7; // sps_max_sub_layers_minus1
    m_highestSubLayer = m_subLayersKnown ? std::max(m_highestSubLayer, highest) : highest;
    m_subLayersKnown = true;
}

bool PictureRole::mayBeReferred(const AVPacket *packet)
{
    const uint8_t *data = packet->data;
    const size_t size = packet->data ? size_t(packet->size) : 0;
    bool slice = false;
    bool referred = false;
    switch (m_codec) {
    case Codec::other: return true;
    case Codec::mpeg12:
        // picture_start_code, then temporal_reference (10 bits) and picture_coding_type (3 bits).
        return anyNotB(data, size, 0x00, 3, true, [](const uint8_t *p) { return (p[1] >> 3) & 7; });
    case Codec::mpeg4:
        // vop_start_code, then vop_coding_type (2 bits). A packet may hold a P- and a B-picture.
        return anyNotB(data, size, 0xB6, 2, false, [](const uint8_t *p) { return p[0] >> 6; });
    case Codec::h264: {
        // All slices of a picture have the same nal_ref_idc: the first tells.
        const bool whole
            = forEachCodedUnit(data, size, m_lengthBytes, [&](const uint8_t *unit, size_t length) {
                  const int type = length > 0 ? unit[0] & 0x1f : 0;
                  if (type < 1 || type > 5)
                      return true;
                  slice = true;
                  referred = ((unit[0] >> 5) & 3) != 0;
                  return false;
              });
        return !whole || !slice || referred;
    }
    case Codec::hevc: {
        // All slice segments of a picture have the same unit type and sub-layer: the first tells.
        const bool whole
            = forEachCodedUnit(data, size, m_lengthBytes, [&](const uint8_t *unit, size_t length) {
                  if (length < 2)
                      return true;
                  noteUnit(unit, length);
                  const int type = (unit[0] >> 1) & 0x3f;
                  if (type > 31)
                      return true;
                  slice = true;
                  const int subLayer = (unit[1] & 7) - 1;
                  // TRAIL_N, TSA_N, STSA_N, RADL_N, RASL_N and the reserved RSV_VCL_N10 … N14.
                  const bool sublayerNonReference = type <= 14 && type % 2 == 0;
                  referred = !sublayerNonReference || subLayer < 0 || subLayer < m_highestSubLayer;
                  return false;
              });
        return !whole || !slice || referred;
    }
    }
    return true;
}
