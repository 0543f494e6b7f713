#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class PacketParser;
struct AVCodecParameters;
struct AVPacket;

// The order in which a clip's pictures are shown, from their order counts as the codec's parser reads
// them from the packets (H.264 and HEVC pictures that refer to later ones, no decoding). Some containers
// give such pictures the times they are decoded at as the times they are shown (the ffmpeg tool's MXF
// of H.264 holds no reordering in its index): their times then ascend in the order of the packets while
// the order counts do not, and the pictures' times are those times put in the order the counts give.
// Owned by one reader; any thread.
class OrderCounts
{
public:
    explicit OrderCounts(const AVCodecParameters *par);
    ~OrderCounts();
    OrderCounts(const OrderCounts &) = delete;
    OrderCounts &operator=(const OrderCounts &) = delete;

    // The next packet in the file.
    void add(const AVPacket *packet);

    // `times`: the packets' times in file order. When they ascend but the order counts put the pictures
    // in another order, fills `decodedAt` with them (ascending) and `shownAt` with each one's picture's
    // time: the runs' pictures sorted by their counts take the times in turn.
    void
    retime(const std::vector<int64_t> &times, std::vector<int64_t> &decodedAt, std::vector<int64_t> &shownAt);

private:
    std::unique_ptr<PacketParser> m_parser;
    std::vector<int> m_counts; // each packet's order count, in file order
    std::vector<size_t> m_runStarts {0}; // where each run of counts starts
    int m_highest = 0; // the highest count of the run so far
};
