#pragma once

#include "FramePlan.h"

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class FrameDamage;
class MediaSource;
class OutputWriter;

// Thrown out of a row's work when the run was cancelled.
struct ConversionCancelled : std::exception
{
    const char *what() const noexcept override { return "cancelled"; }
};

// How a row's pictures are made from its source.
struct PictureSettings
{
    int width = 0; // output size
    int height = 0;
    bool keyedBars = false; // bars transparent (keyed output) or opaque black
    bool forceOpaque = false; // drop the source's key: A = 255 everywhere
    bool keyed = false; // the output keeps the key (resampling then works on premultiplied colours)
    bool fieldwise = false; // interlaced output built field by field
    bool bottomFirst = false; // woven output: the first field in time is the bottom field
    bool unscaled = false; // the source at its own size, never resampled (its odd sides padded)
    double pixelAspect = 1.0; // the source's pixels' width to height as shown (PictureFitter)
};

// Runs one row's pictures through decode → fit/weave → write with the work spread over the CPUs the
// engine may use: reader threads fetch source frames (one reader for a clip, whose decoder threads on
// its own; several, each with a source of its own, when `sources` holds more than one), workers scale
// and convert (and write, when the writer takes frames in any order), and one thread feeds an in-order
// writer. Pictures are made in the writer's own pixel order; a writer that takes a decoder's own
// pictures gets them, unconverted, when they pass through unchanged. A few frames are in flight at any
// time, never the whole clip. Blocks until every frame is written; rethrows the first failure; throws
// ConversionCancelled once `cancelled` is set. Frames the source cannot make are gathered in `damage`
// and the run goes on reading to find them all; once `damage` holds any (also from the start) the
// row is lost, so pictures are only read, no longer made or written.
class FramePipeline
{
public:
    // `sources`: one or more opened copies of the same source; each reader thread uses one.
    static void run(const std::vector<MediaSource *> &sources,
                    const FramePlan &plan,
                    const PictureSettings &settings,
                    OutputWriter &writer,
                    const std::atomic<bool> &cancelled,
                    FrameDamage &damage);
};
