#pragma once

#include "core/CommandError.h"

#include <cstdint>

// Thrown by a source when the frame asked for cannot be made: its picture was damaged, missing from
// the file, or its file could not be read. Never a stand-in picture instead. The text is the whole
// reason for a request about this one frame; a conversion counts these and names them all.
class FrameUndecodable : public CommandError
{
public:
    FrameUndecodable(int64_t frame, const QString &text)
        : CommandError(text)
        , m_frame(frame)
    { }
    // The frame's index, counted from 0.
    int64_t frame() const { return m_frame; }

private:
    int64_t m_frame = 0;
};
