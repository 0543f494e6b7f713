#pragma once

#include "media/PixelOrder.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// One picture of 8-bit pixels in `order` (R, G, B, A unless a stage made an output's own order), rows
// packed (stride = width × bytes per pixel). The bytes always have room for 4 bytes per pixel.
struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bytes;
    PixelOrder order = PixelOrder::rgba;

    int64_t stride() const { return int64_t(width) * bytesPerPixel(order); }
    uint8_t *data() { return bytes.data(); }
    const uint8_t *data() const { return bytes.data(); }
};

using PictureRef = std::shared_ptr<Picture>;

// At most a fixed number of reusable pictures of one size: bounds the memory of a conversion to a few
// frames and spares the allocator and the kernel from mapping 8 MB blocks for every frame. A picture
// is made when one is first wanted and none is free, so a row that is cancelled (or has few frames)
// never makes them all. acquire() blocks while all pictures are in use; a picture goes back to the pool
// when its last reference is dropped. Thread-safe; the pool must outlive every picture it handed out.
class FramePool
{
public:
    FramePool(int width, int height, int count);

    // The memory all pictures of one conversion may take together.
    static constexpr int64_t budgetBytes = int64_t(1) << 30;

    // Returns nullptr once close() was called.
    PictureRef acquire();
    // Wakes every waiting acquire() and makes later ones return nullptr.
    void close();

private:
    void giveBack(Picture *picture);

    std::mutex m_mutex;
    std::condition_variable m_available;
    int m_width;
    int m_height;
    int m_count;
    int m_made = 0;
    std::vector<std::unique_ptr<Picture>> m_all;
    std::vector<Picture *> m_free;
    bool m_closed = false;
};
