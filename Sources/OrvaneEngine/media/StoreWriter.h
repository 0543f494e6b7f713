#pragma once

#include "media/FileIo.h"
#include "media/StoreHeader.h"

#include <cstdint>
#include <mutex>
#include <vector>

// Writes an SWS or EIF clip file as a stream: the header goes first (provisional), then each frame is
// appended as it comes, then the sound (SWS only), and finish() writes the final header (frame count,
// sound offset and length). A writer that is destroyed without finish() leaves an unfinished file that
// the caller removes. One object is used by one thread at a time. Failures (a full disk, a vanished
// folder) throw CommandError naming the file.
class StoreWriter
{
public:
    // Writes into the empty file open as `fd` (the caller keeps it), named `name` in messages. `header`
    // gives the kind, picture size, rate, scan, key, flags, clip number, standard and source name; the
    // counts, offsets and sound fields are the writer's.
    StoreWriter(int fd, const QString &name, const StoreHeader &header);
    // The same into the file at `path`, made or emptied (FileIo::create).
    StoreWriter(const QString &path, const StoreHeader &header);

    // Appends one frame of R, G, B, A (rows `stride` bytes apart). Without a key A is stored as 255.
    void appendFrame(const uint8_t *rgba, int64_t stride);
    // Writes frame `index` at its own place in the file (frames have one fixed size and follow the
    // header in order), as appendFrame would store it; `opaque` says A is 255 already, so a clip
    // without a key needs no copy of the picture. May run on several threads at once for different
    // frames, but not beside appendFrame. Before the sound or finish(), frames 0 … n − 1 must all have
    // been placed (n counts the frames placed); a gap fails.
    void placeFrame(int64_t index, const uint8_t *rgba, int64_t stride, bool opaque);
    // The same a band of rows at a time: rows y0 … y0 + rows − 1 of frame `index`, packed, with A = 255
    // already when the clip has no key; framePlaced(index) then counts the frame as placed.
    void placeRows(int64_t index, int y0, int rows, const uint8_t *rgba);
    void framePlaced(int64_t index);
    // Appends interleaved 16-bit stereo samples at 48 kHz; only after the last frame, SWS only.
    void appendSound(const int16_t *samples, int64_t sampleFrames);
    // Writes the final header and closes the file.
    void finish();

    int64_t framesWritten() const { return m_header.frames; }
    const StoreHeader &header() const { return m_header; }

private:
    StoreWriter(FileIo file, const StoreHeader &header);
    void writeHeader();
    // Takes the frames placed by placeFrame into the count; fails when one is missing.
    void settlePlacedFrames();

    FileIo m_file;
    StoreHeader m_header;
    int64_t m_end = StoreHeader::bytes;
    bool m_soundStarted = false;
    bool m_finished = false;
    std::vector<uint8_t> m_frame;
    std::mutex m_placedMutex;
    int64_t m_placed = 0; // frames placed by placeFrame
    int64_t m_placedEnd = 0; // one past the highest frame placed
};
