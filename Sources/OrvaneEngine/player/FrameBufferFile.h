#pragma once

#include <QString>

#include <cstdint>

// The frame-buffer file one open clip shares with the application: `slots` slots of `slotBytes` bytes,
// no header, slot k at byte k × slotBytes. The whole file exists at its full size (its blocks reserved,
// so a full disk fails here and never later inside the mapping) before the constructor returns, and is
// mapped shared for writing, so a frame written into a slot is visible to every reader at once.
// The destructor unmaps and deletes the file; readers that still map it keep their pages.
// Lives on the player worker thread.
class FrameBufferFile
{
public:
    // Creates a new file at `path` (which must not exist); throws CommandError when it cannot.
    FrameBufferFile(const QString &path, int slotCount, int64_t slotBytes);
    ~FrameBufferFile();
    FrameBufferFile(const FrameBufferFile &) = delete;
    FrameBufferFile &operator=(const FrameBufferFile &) = delete;

    const QString &path() const { return m_path; }
    int slotCount() const { return m_slots; }
    int64_t slotBytes() const { return m_slotBytes; }

    // Start of slot `slot` (0 … slots − 1) in the mapping.
    uint8_t *slot(int slot) const { return m_base + int64_t(slot) * m_slotBytes; }

private:
    QString m_path;
    int m_slots = 0;
    int64_t m_slotBytes = 0;
    uint8_t *m_base = nullptr;
    int64_t m_length = 0;
};
