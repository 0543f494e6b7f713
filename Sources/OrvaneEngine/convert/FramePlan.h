#pragma once

#include <cstdint>

// Which source frames make each output frame: rate conversion by repeating or dropping frames, and for
// interlaced output from a source of about twice the frame rate, two consecutive source frames woven
// into one (the first in time is the first field). Pure arithmetic on exact rational rates.
class FramePlan
{
public:
    // A plan that keeps every source frame as it is (stills, TGA sequences into MOV).
    static FramePlan oneToOne(int64_t sourceFrames);
    // Source at srcNum/srcDen fps to output at outNum/outDen fps; `interlacedOutput` weaves when the
    // source runs at more than 1.5 × the output frame rate.
    static FramePlan
    convert(int64_t sourceFrames, int srcNum, int srcDen, int outNum, int outDen, bool interlacedOutput);

    int64_t outputFrames() const { return m_outputFrames; }
    bool weaves() const { return m_weave; }
    // Source frame of output frame `index`; with weaving, field 0 is the first field and 1 the second.
    int64_t sourceFrame(int64_t index, int field = 0) const;

private:
    int64_t m_sourceFrames = 0;
    int64_t m_outputFrames = 0;
    bool m_weave = false;
    // Source frame of output step k = floor(k × m_num / m_den), where a step is a frame, or a field
    // when weaving.
    int64_t m_num = 1;
    int64_t m_den = 1;
};
