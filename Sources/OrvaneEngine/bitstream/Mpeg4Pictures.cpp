#include "Mpeg4Pictures.h"

#include "bitstream/CodedUnits.h"
#include "clip/CommonRates.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>

namespace {

constexpr uint8_t vopCode = 0xB6;
constexpr uint8_t userDataCode = 0xB2;
constexpr uint8_t sequenceCode = 0xB0;
constexpr uint8_t groupCode = 0xB3; // group_of_vop_start_code
// video_object_layer_start_code: 0x20 to 0x2F.
bool isLayerCode(uint8_t code)
{
    return (code & 0xF0) == 0x20;
}

// Reads bits from the most significant on; reading past the end gives zeros and is remembered.
class Bits
{
public:
    Bits(const uint8_t *data, size_t size)
        : m_data(data)
        , m_size(size)
    { }

    uint32_t read(int count)
    {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            const size_t byte = m_at >> 3;
            uint32_t bit = 0;
            if (byte < m_size)
                bit = (m_data[byte] >> (7 - (m_at & 7))) & 1;
            else
                m_overrun = true;
            value = (value << 1) | bit;
            ++m_at;
        }
        return value;
    }
    bool one() { return read(1) == 1; }
    bool overrun() const { return m_overrun; }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
    bool m_overrun = false;
};

} // namespace

bool Mpeg4Pictures::takes(const char *formatName, const AVCodecParameters *par)
{
    return formatName && !std::strcmp(formatName, "avi") && par->codec_id == AV_CODEC_ID_MPEG4;
}

Mpeg4Pictures::Mpeg4Pictures(
    const AVCodecParameters *par, int rateNum, int rateDen, int timeBaseNum, int timeBaseDen)
    : m_rateNum(rateNum)
    , m_rateDen(rateDen)
    , m_timeBaseNum(timeBaseNum)
    , m_timeBaseDen(timeBaseDen)
{
    // The decoder reads the headers given with the stream before any chunk.
    const uint8_t *extra = par->extradata;
    const size_t size = extra ? size_t(par->extradata_size) : 0;
    for (size_t at = startCodeAt(extra, size, 0); at + 4 <= size; at = startCodeAt(extra, size, at + 3)) {
        if (isLayerCode(extra[at + 3]))
            m_readable = readLayer(extra + at + 4, size - at - 4);
        if (extra[at + 3] == userDataCode)
            packedFlag(extra + at + 4, startCodeAt(extra, size, at + 4) - at - 4, m_packed);
    }
}

// The layer header, as far as the time resolution: what the picture headers' times are counted in.
bool Mpeg4Pictures::readLayer(const uint8_t *header, size_t size)
{
    Bits bits(header, size);
    bits.read(1); // random_accessible_vol
    bits.read(8); // video_object_type_indication
    int version = 1;
    if (bits.one()) { // is_object_layer_identifier
        version = int(bits.read(4));
        bits.read(3); // priority
    }
    if (bits.read(4) == 15) // aspect_ratio_info: extended
        bits.read(16);
    if (bits.one()) { // vol_control_parameters
        bits.read(3); // chroma_format, low_delay
        if (bits.one()) // vbv_parameters
            bits.read(15 + 1 + 15 + 1 + 15 + 1 + 3 + 11 + 1 + 15 + 1);
    }
    const uint32_t shape = bits.read(2);
    if (shape == 3 && version != 1) // greyscale
        bits.read(4);
    const bool marker = bits.one();
    const int resolution = int(bits.read(16));
    if (!marker || resolution == 0 || bits.overrun())
        return false;
    m_resolution = resolution;
    m_incrementBits = 1;
    while ((1 << m_incrementBits) < resolution)
        ++m_incrementBits;
    return true;
}

// A group header: its time code gives the whole seconds the pictures after it count on from, as the
// decoder takes them (a time code of nothing but zeros, which it finds invalid, is passed over).
void Mpeg4Pictures::readGroup(const uint8_t *header, size_t size)
{
    Bits bits(header, size);
    if (Bits(header, size).read(23) == 0)
        return;
    const uint32_t hours = bits.read(5);
    const uint32_t minutes = bits.read(6);
    bits.read(1); // marker
    const uint32_t seconds = bits.read(6);
    if (bits.overrun())
        return;
    m_seconds = int64_t(seconds) + 60 * (int64_t(minutes) + 60 * int64_t(hours));
}

// A picture header up to vop_coded. The seconds are counted on as the decoder counts them, for every
// picture it reads, coded or not.
bool Mpeg4Pictures::readVop(const uint8_t *header, size_t size, Vop &vop)
{
    if (m_resolution == 0)
        return false;
    Bits bits(header, size);
    const uint32_t type = bits.read(2);
    int64_t seconds = 0;
    while (bits.one() && !bits.overrun())
        ++seconds;
    if (!bits.one()) // marker
        return false;
    const int64_t increment = bits.read(m_incrementBits);
    if (!bits.one() || bits.overrun()) // marker
        return false;
    vop.coded = bits.one();
    vop.intra = type == 0;
    if (type == 2) { // B
        vop.ticks = (m_secondsBefore + seconds) * m_resolution + increment;
    } else {
        m_secondsBefore = m_seconds;
        m_seconds += seconds;
        vop.ticks = m_seconds * m_resolution + increment;
    }
    // Own times that start anew (clips joined end to end) count on from a frame after the latest.
    if (vop.coded && type != 2 && m_latestTicks != INT64_MIN && vop.ticks + m_restart <= m_latestTicks) {
        const int64_t frameTicks = std::max<int64_t>(1, av_rescale(m_resolution, m_rateDen, m_rateNum));
        m_restart = m_latestTicks + frameTicks - vop.ticks;
    }
    vop.ticks += m_restart;
    m_latestTicks = std::max(m_latestTicks, vop.ticks);
    return !bits.overrun();
}

// The packed flag of user data "DivX<version>b<build>p" (or "…Build…"): where its last letter lies in
// `data`, the user data's bytes after its start code; 0 when there is none. `packed` is set to what
// user data of that kind says, and left alone by user data of another kind.
size_t Mpeg4Pictures::packedFlag(const uint8_t *data, size_t size, bool &packed)
{
    auto digits = [&](size_t &at) {
        const size_t from = at;
        while (at < size && data[at] >= '0' && data[at] <= '9')
            ++at;
        return at > from;
    };
    size_t at = 4;
    if (size < at || std::memcmp(data, "DivX", 4) != 0 || !digits(at))
        return 0;
    if (at + 5 <= size && !std::memcmp(data + at, "Build", 5))
        at += 5;
    else if (at < size && data[at] == 'b')
        ++at;
    else
        return 0;
    if (!digits(at))
        return 0;
    packed = at < size && data[at] == 'p';
    return packed ? at : 0;
}

// Which pictures the decoder reads is followed as it reads them. With the packed flag, a chunk it
// reads itself gives its first picture, and a B- or I-picture packed behind that one waits for the
// next chunk, which then gives the waiting picture instead of its own. That next chunk is itself kept
// to be read after, whole, when it begins with a B- or I-picture, and otherwise dropped unread: the
// not-coded picture in the place a packed picture left is never read. Only the first picture of a chunk
// kept whole is read, and a picture still waiting when the stream ends never comes out. Without the
// flag each chunk gives its first picture alone.
void Mpeg4Pictures::add(const AVPacket *packet)
{
    if (!m_readable || m_finished || !packet->data || packet->size <= 0)
        return;
    // Chunks are found again by their place; a place given twice cannot tell them apart.
    if (packet->dts == AV_NOPTS_VALUE || packet->dts <= m_lastDts) {
        m_readable = false;
        return;
    }
    m_lastDts = packet->dts;
    const uint8_t *data = packet->data;
    const size_t size = size_t(packet->size);
    std::vector<size_t> vops; // where each picture header lies
    std::vector<size_t> groups; // where each group header lies
    int firstCode = -1;
    uint32_t flagAt = 0;
    for (size_t at = startCodeAt(data, size, 0); at + 4 <= size; at = startCodeAt(data, size, at + 3)) {
        const uint8_t code = data[at + 3];
        if (firstCode < 0)
            firstCode = code;
        if (isLayerCode(code) && !readLayer(data + at + 4, size - at - 4)) {
            m_readable = false;
            return;
        }
        if (code == userDataCode && vops.empty()) {
            const size_t text = at + 4;
            const size_t flag = packedFlag(data + text, startCodeAt(data, size, text) - text, m_packed);
            if (flag > 0)
                flagAt = uint32_t(text + flag);
        }
        if (code == vopCode && at + 5 <= size)
            vops.push_back(at);
        if (code == groupCode)
            groups.push_back(at);
    }
    // B- and I-pictures have the second bit of their coding type clear.
    auto bOrI = [&](size_t vop) { return !(data[vops[vop] + 4] & 0x40); };
    auto addPiece = [&](size_t vop, bool read) {
        // A group header before the picture (after the one before it) sets the seconds anew.
        for (const size_t group : groups) {
            if (group < vops[vop] && (vop == 0 || group > vops[vop - 1]))
                readGroup(data + group + 4, size - group - 4);
        }
        Vop header;
        if (!readVop(data + vops[vop] + 4, size - vops[vop] - 4, header)) {
            m_readable = false;
            return false;
        }
        Piece piece;
        piece.dts = packet->dts;
        piece.offset = vop == 0 ? 0 : uint32_t(vops[vop]);
        piece.size = uint32_t((vop + 1 < vops.size() ? vops[vop + 1] : size) - piece.offset);
        piece.ticks = header.ticks;
        piece.picture = true;
        piece.coded = header.coded;
        piece.key = header.coded && header.intra;
        piece.read = read;
        piece.flagAt = vop == 0 ? flagAt : 0;
        m_pieces.push_back(piece);
        return true;
    };
    // A chunk nothing is read of is kept as a piece that is never read, so cut() knows it.
    auto addUnread = [&] {
        Piece piece;
        piece.dts = packet->dts;
        piece.size = uint32_t(size);
        m_pieces.push_back(piece);
    };
    if (m_waiting >= 0 && firstCode == sequenceCode)
        m_waiting = -1; // a new sequence: the decoder drops what waits
    if (m_waiting >= 0) {
        m_pieces[size_t(m_waiting)].read = true;
        m_waiting = -1;
        if (size > 7 && !vops.empty() && bOrI(0)) {
            if (addPiece(0, false))
                m_waiting = int64_t(m_pieces.size()) - 1;
        } else {
            addUnread();
        }
        return;
    }
    // A chunk without a picture header is read all the same, and gives no picture.
    if (vops.empty()) {
        addUnread();
        m_pieces.back().read = true;
        return;
    }
    if (!addPiece(0, true))
        return;
    if (m_packed && m_pieces.back().coded && vops.size() > 1 && bOrI(1) && size - vops[1] > 7
        && addPiece(1, false))
        m_waiting = int64_t(m_pieces.size()) - 1;
}

void Mpeg4Pictures::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    if (!m_readable)
        return;
    std::vector<size_t> frames; // the pieces that take a frame, in the order of their own times
    for (size_t i = 0; i < m_pieces.size(); ++i) {
        if (m_pieces[i].read && m_pieces[i].picture)
            frames.push_back(i);
    }
    std::stable_sort(frames.begin(), frames.end(), [this](size_t a, size_t b) {
        return m_pieces[a].ticks < m_pieces[b].ticks;
    });
    const std::vector<int64_t> offsets = frameOffsets(frames);
    const int64_t first = firstTime(frames, offsets);
    for (size_t frame = 0; frame < frames.size(); ++frame) {
        Piece &piece = m_pieces[frames[frame]];
        piece.time = piece.coded ? first + frameTime(offsets[frame]) : AV_NOPTS_VALUE;
    }
    for (const Piece &piece : m_pieces) {
        if (piece.read && piece.picture && piece.coded)
            m_times.push_back(piece.time);
    }
}

int64_t Mpeg4Pictures::frameTime(int64_t frames) const
{
    return av_rescale_q(frames, AVRational {m_rateDen, m_rateNum}, AVRational {m_timeBaseNum, m_timeBaseDen});
}

std::vector<int64_t> Mpeg4Pictures::frameOffsets(const std::vector<size_t> &pieces) const
{
    std::vector<int64_t> offsets(pieces.size(), 0);
    if (m_packed) {
        std::iota(offsets.begin(), offsets.end(), 0);
        return offsets;
    }
    auto apart
        = [this, &pieces](size_t k) { return m_pieces[pieces[k]].ticks - m_pieces[pieces[k - 1]].ticks; };
    std::map<int64_t, int64_t> steps;
    for (size_t k = 1; k < pieces.size(); ++k) {
        if (apart(k) > 0)
            ++steps[apart(k)];
    }
    const auto commonest = std::max_element(
        steps.begin(), steps.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
    const int64_t step = commonest != steps.end() ? commonest->first : 1;
    for (size_t k = 1; k < pieces.size(); ++k)
        offsets[k] = offsets[k - 1] + std::max<int64_t>(1, (apart(k) + step / 2) / step);
    if (pieces.size() > 1)
        offsets.back() = offsets[pieces.size() - 2] + 1;

    std::vector<int64_t> places;
    for (const size_t piece : pieces)
        places.push_back(m_pieces[piece].dts);
    std::sort(places.begin(), places.end());
    auto frameOf = [this](int64_t time) {
        return CommonRates::frameOf(
            time, AVRational {m_timeBaseNum, m_timeBaseDen}, AVRational {m_rateNum, m_rateDen});
    };
    if (!offsets.empty() && offsets.back() > frameOf(places.back() - places.front())) {
        for (size_t k = 0; k < pieces.size(); ++k)
            offsets[k] = frameOf(places[k] - places.front());
    }
    return offsets;
}

int64_t Mpeg4Pictures::firstTime(const std::vector<size_t> &pieces, const std::vector<int64_t> &offsets) const
{
    const int64_t firstPlace = m_pieces.front().dts;
    int64_t earliest = INT64_MIN; // from the first chunk's first coded picture
    int64_t latest = INT64_MAX; // from every picture of a later chunk
    size_t firstCoded = m_pieces.size();
    for (size_t k = 0; k < pieces.size(); ++k) {
        const Piece &piece = m_pieces[pieces[k]];
        const int64_t from = piece.dts - frameTime(offsets[k]);
        if (piece.dts != firstPlace) {
            latest = std::min(latest, from);
        } else if (piece.coded && pieces[k] < firstCoded) {
            firstCoded = pieces[k];
            earliest = from;
        }
    }
    if (latest == INT64_MAX)
        return earliest == INT64_MIN ? firstPlace : earliest;
    return std::max(earliest, latest);
}

void Mpeg4Pictures::cut(const AVPacket *packet, std::deque<AVPacket *> &out) const
{
    const auto from = std::lower_bound(m_pieces.begin(),
                                       m_pieces.end(),
                                       packet->dts,
                                       [](const Piece &piece, int64_t dts) { return piece.dts < dts; });
    auto to = from;
    while (to != m_pieces.end() && to->dts == packet->dts)
        ++to;
    const bool known = m_readable && m_finished && from != to && packet->data
                       && std::all_of(from, to, [packet](const Piece &piece) {
                              return size_t(piece.offset) + piece.size <= size_t(packet->size);
                          });
    if (!known) {
        if (AVPacket *same = av_packet_clone(packet))
            out.push_back(same);
        return;
    }
    const bool whole = to - from == 1 && from->read && from->offset == 0 && from->size == size_t(packet->size)
                       && from->flagAt == 0;
    for (auto piece = from; piece != to; ++piece) {
        if (!piece->read)
            continue;
        AVPacket *part = nullptr;
        if (whole) {
            part = av_packet_clone(packet);
        } else {
            // Each picture gets a buffer of its own, so the decoder finds the zeros it may read ahead
            // into after it rather than the next picture's bytes, and the packed flag cleared: the
            // decoder is given one picture at a time and keeps none back.
            part = av_packet_alloc();
            if (part && av_new_packet(part, int(piece->size)) >= 0
                && av_packet_copy_props(part, packet) >= 0) {
                std::memcpy(part->data, packet->data + piece->offset, piece->size);
                if (piece->flagAt > piece->offset && piece->flagAt < piece->offset + piece->size)
                    part->data[piece->flagAt - piece->offset] = 0;
            } else {
                av_packet_free(&part);
            }
        }
        if (!part)
            continue;
        part->pts = piece->picture && piece->coded ? piece->time : AV_NOPTS_VALUE;
        part->duration = 0;
        part->flags &= ~(AV_PKT_FLAG_KEY | AV_PKT_FLAG_DISCARD);
        if (piece->key)
            part->flags |= AV_PKT_FLAG_KEY;
        if (part->pts == AV_NOPTS_VALUE)
            part->flags |= AV_PKT_FLAG_DISCARD;
        out.push_back(part);
    }
}
