#include "FramePlan.h"

#include <algorithm>

FramePlan FramePlan::oneToOne(int64_t sourceFrames)
{
    FramePlan plan;
    plan.m_sourceFrames = std::max<int64_t>(sourceFrames, 1);
    plan.m_outputFrames = plan.m_sourceFrames;
    return plan;
}

FramePlan FramePlan::convert(
    int64_t sourceFrames, int srcNum, int srcDen, int outNum, int outDen, bool interlacedOutput)
{
    if (srcNum <= 0 || srcDen <= 0 || outNum <= 0 || outDen <= 0)
        return oneToOne(sourceFrames);
    FramePlan plan;
    plan.m_sourceFrames = std::max<int64_t>(sourceFrames, 1);
    // Source rate above 1.5 × output rate: srcNum × outDen × 2 > outNum × srcDen × 3.
    plan.m_weave = interlacedOutput && int64_t(srcNum) * outDen * 2 > int64_t(outNum) * srcDen * 3;
    int64_t stepNum = outNum, stepDen = outDen; // output steps per second
    if (plan.m_weave)
        stepNum *= 2;
    // A source frame lasts stepRate / srcRate steps: index = floor(k × srcRate / stepRate).
    plan.m_num = int64_t(srcNum) * stepDen;
    plan.m_den = int64_t(srcDen) * stepNum;
    // Steps covering the source's duration: ceil(frames × stepRate / srcRate).
    const int64_t steps = (plan.m_sourceFrames * plan.m_den + plan.m_num - 1) / plan.m_num;
    plan.m_outputFrames = std::max<int64_t>(1, plan.m_weave ? (steps + 1) / 2 : steps);
    return plan;
}

int64_t FramePlan::sourceFrame(int64_t index, int field) const
{
    const int64_t step = m_weave ? index * 2 + field : index;
    const int64_t frame = m_num == m_den ? step : step * m_num / m_den;
    return std::clamp<int64_t>(frame, 0, m_sourceFrames - 1);
}
