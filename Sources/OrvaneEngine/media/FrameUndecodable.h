#pragma once

#include "core/CommandError.h"

#include <cstdint>

// Thrown by a source when the frame asked for cannot be made: its picture was damaged, missing from
// the file, or its file could not be read. Never a stand-in picture instead. The text is the whole
// reason for a request about this one frame; a conversion counts these and names them all.
class FrameUndecodable : public CommandError
{
public:
    // `dependent`: the frame's picture came out whole, but may be made from a damaged picture.
    FrameUndecodable(int64_t frame, const QString &text, bool dependent = false)
        : CommandError(text)
        , m_frame(frame)
        , m_dependent(dependent)
    { }
    // The frame's index, counted from 0.
    int64_t frame() const { return m_frame; }
    bool dependent() const { return m_dependent; }

private:
    int64_t m_frame = 0;
    bool m_dependent = false;
};
