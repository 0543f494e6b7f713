#pragma once

#include "ConvertJob.h"

#include <atomic>
#include <cstdint>

// Converts one row of a job into `tempPath` (a file, or a folder that already exists): opens the
// source, plans the frames for the output's standard or rate, and runs the picture pipeline into the
// format's writer, with the source's sound where the format carries it. Throws CommandError with a
// one-line reason, or ConversionCancelled. Runs on the run's thread (and the pipeline's own threads).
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
                      const QString &tempPath,
                      const std::atomic<bool> &cancelled);
};
