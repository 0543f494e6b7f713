#pragma once

#include "ConvertJob.h"

#include <atomic>
#include <cstdint>

// Converts one row of a job into the output open as `outputFd` (the empty file, or the folder the
// frames are made in; the caller keeps it), named `outputName` in messages: opens the source, plans
// the frames for the output's standard or rate, and runs the picture pipeline into the format's
// writer, with the source's sound where the format carries it. Throws CommandError with a one-line
// reason, or ConversionCancelled. Runs on the run's thread (and the pipeline's own threads).
class RowConversion
{
public:
    struct Result
    {
        int64_t frames = 0;
    };

    static Result run(const ConvertJob &job,
                      const ConvertRow &row,
                      const QString &outputName,
                      int outputFd,
                      const std::atomic<bool> &cancelled);
};
