/*
 * Holds the fixed table of video standards, built once on first use, and looks up a standard by
 * its exact name.
 */
#include "VideoStandard.h"

const QList<VideoStandard> &VideoStandard::all()
{
    // Rates count whole frames, so an interlaced name carries twice its frame rate: "1080i50" is
    // 25/1, and "1080i59.94" is 30000/1001, which fps() gives as about 29.97.
    static const QList<VideoStandard> standards{
        {QStringLiteral("1080i50"), 1920, 1080, 25, 1, true},
        {QStringLiteral("1080i59.94"), 1920, 1080, 30000, 1001, true},
        {QStringLiteral("1080p25"), 1920, 1080, 25, 1, false},
        {QStringLiteral("1080p50"), 1920, 1080, 50, 1, false},
        {QStringLiteral("1080p59.94"), 1920, 1080, 60000, 1001, false},
        {QStringLiteral("720p50"), 1280, 720, 50, 1, false},
        {QStringLiteral("720p59.94"), 1280, 720, 60000, 1001, false},
    };
    return standards;
}

std::optional<VideoStandard> VideoStandard::named(const QString &name)
{
    // This is a linear search with an exact comparison, so "1080I50" finds nothing.
    for (const VideoStandard &standard : all()) {
        if (standard.name == name)
            return standard;
    }
    return std::nullopt;
}
