#pragma once

#include <cstdint>

struct AVIOContext;

// An FFmpeg output context writing into a file the caller hands over as a descriptor, so a muxer never
// reaches the file by a name. It works on its own copy of the descriptor at positions it keeps itself,
// and seeks as muxers that patch sizes and write their index at the end (MOV) need: from the start,
// from where it is and from the end, and tells the file's size. A failed write (a full disk) becomes
// the context's error, which the muxer's next call returns and close() reports. Owns the context and
// its buffer, freed on every path. Used by one thread at a time.
class DescriptorAvio
{
public:
    DescriptorAvio() = default;
    ~DescriptorAvio();
    DescriptorAvio(const DescriptorAvio &) = delete;
    DescriptorAvio &operator=(const DescriptorAvio &) = delete;

    // Starts writing at the beginning of the file open as `fd` (the caller keeps it). Returns 0, or a
    // negative AVERROR when the descriptor cannot be copied or the context not made.
    int open(int fd);
    // The context to hand to the muxer; null before open() and after close().
    AVIOContext *context() const { return m_context; }
    // Writes out what is buffered, frees the context and closes the copy. Returns 0, or the first
    // failed write, or a failure reported only as the file is closed (negative AVERRORs).
    int close();

private:
    static int writePacket(void *opaque, uint8_t *data, int size);
    static int64_t seek(void *opaque, int64_t offset, int whence);
    void freeContext();

    int m_fd = -1;
    int64_t m_position = 0;
    AVIOContext *m_context = nullptr;
};
