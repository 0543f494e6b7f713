#pragma once

#include "media/FileIo.h"
#include "media/StoreHeader.h"

#include <cstdint>
#include <functional>

// Reads an SWS or EIF clip file: the header once, then any frame straight from its place in the file,
// and the sound in chunks. A file whose frames end early (an interrupted copy) has the frames its header
// claims, of which it gives those it holds whole; the others are cut short. One object is used by one
// thread at a time.
class StoreReader
{
public:
    // Throws CommandError: "<name> is not an SWS clip this engine can read.", or a read failure.
    explicit StoreReader(const QString &path);

    const StoreHeader &header() const { return m_header; }
    // The frames the header claims, and those of them the file holds whole (fewer when it ends sooner).
    int64_t frames() const { return m_header.frames; }
    int64_t heldFrames() const { return m_held; }
    bool hasSound() const { return m_soundBytes > 0; }

    // Frame `index` (clamped) as R, G, B, A into dst (rows `stride` bytes apart); A = 255 when the
    // header says the clip has no key. Throws CommandError "<name> is cut short." for a frame the file
    // does not hold whole.
    void readFrame(int64_t index, uint8_t *dst, int64_t stride);
    // Streams the sound as interleaved 16-bit stereo at 48 kHz (mono is doubled); sink returns false
    // to stop early.
    void readSound(const std::function<bool(const int16_t *samples, int64_t sampleFrames)> &sink);

private:
    FileIo m_file;
    StoreHeader m_header;
    QString m_name;
    int64_t m_held = 0;
    int64_t m_soundBytes = 0;
    std::vector<uint8_t> m_rows;
};
