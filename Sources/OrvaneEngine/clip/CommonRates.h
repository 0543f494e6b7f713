#pragma once

extern "C" {
#include <libavutil/rational.h>
}

#include <cstdint>
#include <vector>

// The rates a clip's pictures run at, found from their times: the common rates of video (24, 25, 30,
// 50, 60 … and their NTSC neighbours, the rate times 1000/1001) and how a clip's times fall on the
// frames of a rate. Stateless; any thread.
class CommonRates
{
public:
    // The frame at `rate` on which a picture `offset` (in `timeBase`) after the first one starts.
    static int64_t frameOf(int64_t offset, AVRational timeBase, AVRational rate);
    // True when each of the ascending `times` lies on the frame after the one before it.
    static bool isEven(const std::vector<int64_t> &times, AVRational timeBase, AVRational rate);
    // The common rate that `rate` lies within 1 % of, or `rate` itself: a container's average over a
    // clip with a dropped picture or two, and rates rounded to milliseconds, lie within it; a clip that
    // runs steadily at a rate of its own (26 fps) does not.
    static AVRational nearest(AVRational rate);

    // The rate most of a clip's pictures run at: each step between two pictures counts for the family
    // of common rates nearest to it, the family with the most steps wins, and of its two rates the one
    // nearer to the average of those steps (so jitter never moves it). `fallback` when no step lies
    // near a common rate. `exact` tells whether the steps that won run at the rate found, within 1 %.
    struct StepRate
    {
        AVRational rate;
        bool exact = false;
    };
    static StepRate commonest(const std::vector<int64_t> &times, AVRational timeBase, AVRational fallback);
};
