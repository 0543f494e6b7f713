#pragma once

#include "Orvane/engine/ClipInfo.h"

#include <QImage>

#include <memory>

// The read-only mapping of the frame-buffer file that the engine shares for one open clip: `slotCount`
// slots of `slotBytes` bytes, slot k at byte k × slotBytes, each holding width × height pixels as R, G, B,
// A bytes (straight alpha, the key) in rows of width × 4 bytes. No header; only the first
// width × height × 4 bytes of a slot are read.
//
// Immutable once made, so any thread may read slots through it at the same time without a lock. Owned
// through shared pointers: the clip that opened it and every decode still reading it; the file is unmapped
// when the last owner lets go. Images given by image() hold an owner themselves.
class FrameBuffer : public std::enable_shared_from_this<FrameBuffer>
{
public:
    // Maps the clip's buffer file; gives none when it cannot be opened or mapped. Besides the file's own
    // failures it refuses a geometry that would let a slot read outside the mapping: fewer than one slot,
    // a slot shorter than one frame, sizes whose product overflows, and a file that is not a regular file
    // at least slots × slotBytes long (reading past the end of a mapped file kills the program). The file
    // descriptor is closed before this returns, whatever the outcome.
    static std::shared_ptr<FrameBuffer> map(const ClipInfo &clip);

    ~FrameBuffer();
    FrameBuffer(const FrameBuffer &) = delete;
    FrameBuffer &operator=(const FrameBuffer &) = delete;

    qint64 width() const { return m_width; }
    qint64 height() const { return m_height; }
    qint64 slotBytes() const { return m_slotBytes; }
    qint64 slotCount() const { return m_slotCount; }

    // The picture in slot (slot mod slotCount) as an RGBA8888 image over the mapped bytes, without a copy;
    // a null image when no image of this size can be made. Its pixels are whatever the slot holds when they
    // are read, so the image is rendered at once and not kept; it keeps this buffer mapped while it lives.
    QImage image(qint64 slot) const;

private:
    FrameBuffer(const uchar *base, qint64 length, const ClipInfo &clip);

    const uchar *m_base;
    qint64 m_length;
    qint64 m_width;
    qint64 m_height;
    qint64 m_slotBytes;
    qint64 m_slotCount;
};
