#include "CommonRates.h"

extern "C" {
#include <libavutil/mathematics.h>
}

#include <array>
#include <cmath>
#include <iterator>

namespace {

// The common rates an uneven clip may run at, in families of a rate and its NTSC neighbour (the rate
// times 1000/1001), which a step between two pictures rarely tells apart by itself.
struct RateFamily
{
    AVRational rates[2];
};
constexpr RateFamily commonRates[] = {{{{24000, 1001}, {24, 1}}},
                                      {{{25, 1}, {25, 1}}},
                                      {{{30000, 1001}, {30, 1}}},
                                      {{{48, 1}, {48, 1}}},
                                      {{{50, 1}, {50, 1}}},
                                      {{{60000, 1001}, {60, 1}}},
                                      {{{100, 1}, {100, 1}}},
                                      {{{120000, 1001}, {120, 1}}},
                                      {{{240, 1}, {240, 1}}}};

// How far (as a ratio) a step's rate may lie from a common rate and still count for it: halfway to
// the neighbouring families at most, so a gap or two pictures close together count for none.
constexpr double rateTolerance = 1.12;
// How far (as a ratio) the pictures' own rate may lie from a common rate and still be that rate: a
// container's average over a clip with a dropped picture or two, and rates rounded to milliseconds,
// lie within it; a clip that runs steadily at a rate of its own (26 fps) does not.
constexpr double sameRateTolerance = 1.01;

double ratioBetween(double a, double b)
{
    return a > b ? a / b : b / a;
}

} // namespace

int64_t CommonRates::frameOf(int64_t offset, AVRational timeBase, AVRational rate)
{
    return av_rescale_q_rnd(
        offset, timeBase, av_inv_q(rate), AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

bool CommonRates::isEven(const std::vector<int64_t> &times, AVRational timeBase, AVRational rate)
{
    for (size_t i = 0; i < times.size(); ++i) {
        if (frameOf(times[i] - times.front(), timeBase, rate) != int64_t(i))
            return false;
    }
    return true;
}

AVRational CommonRates::nearest(AVRational rate)
{
    AVRational nearest = rate;
    double nearestRatio = sameRateTolerance;
    for (const RateFamily &family : commonRates) {
        for (const AVRational common : family.rates) {
            const double ratio = ratioBetween(av_q2d(rate), av_q2d(common));
            if (ratio <= nearestRatio) {
                nearestRatio = ratio;
                nearest = common;
            }
        }
    }
    return nearest;
}

CommonRates::StepRate
CommonRates::commonest(const std::vector<int64_t> &times, AVRational timeBase, AVRational fallback)
{
    constexpr size_t families = std::size(commonRates);
    std::array<int64_t, families> votes {};
    std::array<int64_t, families> spans {};
    for (size_t i = 1; i < times.size(); ++i) {
        const int64_t step = times[i] - times[i - 1];
        if (step <= 0)
            continue;
        const double rate = double(timeBase.den) / (double(step) * timeBase.num);
        size_t nearest = families;
        double nearestRatio = rateTolerance;
        for (size_t f = 0; f < families; ++f) {
            for (const AVRational common : commonRates[f].rates) {
                const double ratio = ratioBetween(rate, av_q2d(common));
                if (ratio < nearestRatio) {
                    nearestRatio = ratio;
                    nearest = f;
                }
            }
        }
        if (nearest < families) {
            ++votes[nearest];
            spans[nearest] += step;
        }
    }
    size_t best = families;
    for (size_t f = 0; f < families; ++f) {
        if (votes[f] > 0 && (best == families || votes[f] >= votes[best]))
            best = f; // on a tie the faster family, which drops no picture the slower would show
    }
    if (best == families)
        return {fallback};
    const double step = double(spans[best]) / double(votes[best]) * av_q2d(timeBase);
    const AVRational *rates = commonRates[best].rates;
    const double off0 = std::abs(step * av_q2d(rates[0]) - 1.0);
    const double off1 = std::abs(step * av_q2d(rates[1]) - 1.0);
    const AVRational rate = off0 < off1 ? rates[0] : rates[1];
    return {rate, ratioBetween(1.0 / step, av_q2d(rate)) <= sameRateTolerance};
}
