#include "Estimate.h"

#include "Orvane/engine/OutputFormat.h"
#include "Orvane/engine/VideoStandard.h"
#include "core/CommandError.h"
#include "core/RequestArgs.h"

#include <cmath>
#include <limits>

namespace {
constexpr qint64 int64Max = std::numeric_limits<qint64>::max();

// A size in bytes as a whole number, capped at the signed 64-bit range.
qint64 capped(long double value)
{
    if (!(value > 0))
        return 0;
    if (value >= static_cast<long double>(int64Max))
        return int64Max;
    return qint64(std::llroundl(value));
}
} // namespace

QJsonObject Commands::estimate(const RequestArgs &args)
{
    const QString formatName = args.string({QStringLiteral("format")});
    const QString standardName = args.string({QStringLiteral("standard")});
    const qint64 frames = args.integer(QStringLiteral("frames"));
    const double sourceFps = args.number(QStringLiteral("sourceFps"));
    const bool hasKey = args.boolean(QStringLiteral("hasKey"));

    const std::optional<OutputFormat> format = OutputFormat::fromRawValue(formatName);
    if (!format)
        throw CommandError(QStringLiteral("Unknown output format \"%1\".").arg(formatName));
    std::optional<VideoStandard> standard = VideoStandard::named(standardName);
    const bool mov = format->value() == OutputFormat::quicktime;
    // A MOV keeps its source's size and takes no standard; the standard's size is only a proxy for it.
    if (!standard && mov)
        standard = VideoStandard::all().constFirst();
    if (!standard)
        throw CommandError(QStringLiteral("Unknown video standard \"%1\".").arg(standardName));

    // Output frames: the source's frames at the standard's rate. The small allowance keeps rates that
    // are equal but written differently (29.97 and 30000/1001) from adding a frame.
    long double n = 1;
    if (mov) {
        n = frames < 1 ? 1 : frames;
    } else if (frames > 1 && std::isfinite(sourceFps) && sourceFps > 0) {
        const long double exact
            = static_cast<long double>(frames) * standard->rateNum / standard->rateDen / sourceFps;
        n = std::max<long double>(1, std::ceil(exact - std::min<long double>(0.5L, exact * 1e-5L)));
    }
    const long double pixels = static_cast<long double>(standard->width) * standard->height;

    long double bytes = 0;
    switch (format->value()) {
    case OutputFormat::kahunaSWS:
    case OutputFormat::kframeEIF: bytes = 512 + n * pixels * 4; break;
    case OutputFormat::kframeTGA:
    case OutputFormat::sonyTGA:
    case OutputFormat::tgaSeq: bytes = n * (18 + pixels * (hasKey ? 4 : 3) + 26); break;
    case OutputFormat::quicktime: bytes = n * pixels * (hasKey ? 0.70L : 0.45L); break;
    }
    return QJsonObject {{QStringLiteral("bytes"), capped(bytes)}, {QStringLiteral("frames"), capped(n)}};
}
