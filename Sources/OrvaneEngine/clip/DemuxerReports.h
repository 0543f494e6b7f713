#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

struct AVFormatContext;

// Tells where a demuxer lost part of its file. A demuxer that meets bytes it cannot read (a page whose
// checksum fails, an element that cannot be parsed, a file that ends inside a block) says so in the
// libraries' log at error level, skips to the next place it can read, and gives the packets it finds
// there as if nothing lay between: the pictures that lay there are lost without a trace in the
// packets. Each such report of the container watched is kept with the place in the file the demuxer
// had read to when it wrote it, which lies past the last packet it read before the loss and at or
// before the first it read after it; a report made while the container is probed is kept the same way.
// What the places mean for the pictures is for the reader to judge (ClipTimeline): a report of a
// healthy file loses no picture.
//
// Reports arrive on the thread that reads the container; the object is otherwise used by that thread.
// It must be gone before the container is freed, or reports of another container made later at the
// same place in memory would be taken for its own.
class DemuxerReports
{
public:
    explicit DemuxerReports(const AVFormatContext *format);
    ~DemuxerReports();
    DemuxerReports(const DemuxerReports &) = delete;
    DemuxerReports &operator=(const DemuxerReports &) = delete;

    // The places (byte offsets in the file) of the reports made since the last call, in the order they
    // were made.
    std::vector<int64_t> take();

private:
    static void heard(void *context, int level, const char *format);

    const AVFormatContext *m_format;
    std::mutex m_mutex;
    std::vector<int64_t> m_places;
};
