#include "RowConversion.h"

#include "AudioFeed.h"
#include "FrameDamage.h"
#include "FramePipeline.h"
#include "MovOutput.h"
#include "StoreOutput.h"
#include "TgaFolderOutput.h"
#include "core/CommandError.h"
#include "core/CpuBudget.h"
#include "media/MediaSource.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace {

bool isStill(const ConvertRow &row, const SourceInfo &info)
{
    return row.kind == QLatin1String("still") || info.kind == QLatin1String("still");
}

// Clip number of an SWS/EIF output name ("12.SWS", "0012.eif").
int clipNumber(const QString &outputName)
{
    return outputName.section(u'.', 0, 0).toInt();
}

} // namespace

RowConversion::Result RowConversion::run(const ConvertJob &job,
                                         const ConvertRow &row,
                                         const QString &outputName,
                                         int outputFd,
                                         const std::atomic<bool> &cancelled)
{
    std::unique_ptr<MediaSource> source = MediaSource::open(row.path);
    // The workers convert and write while the reader decodes the next picture.
    source->shareEachPicture();
    const SourceInfo &info = source->info();
    if (info.width <= 0 || info.height <= 0 || info.frames <= 0)
        throw CommandError(QStringLiteral("%1 holds no pictures.").arg(row.name));

    const bool still = isStill(row, info);
    const bool tgaFields = job.tgaInterlaced && row.kind == QLatin1String("sequence");
    const bool sourceInterlaced = tgaFields || info.scan != 0;
    const bool keyed = !job.ignoreKey && info.hasKey;
    const bool mov = job.format == OutputFormat::quicktime;

    OutputSpec spec;
    spec.fd = outputFd;
    spec.name = outputName;
    spec.keyed = keyed;
    spec.sourceName = info.name.isEmpty() ? row.name : info.name;
    spec.autoPlay = job.autoPlay;
    spec.loopPlay = job.loopPlay;

    FramePlan plan = FramePlan::oneToOne(1);
    PictureSettings picture;
    picture.keyedBars = keyed;
    picture.keyed = keyed;
    picture.forceOpaque = info.hasKey && !keyed;
    // Fitted into a standard as shown; a MOV keeps the pixels as they are and says their shape.
    picture.pixelAspect = info.pixelShape.aspect();
    spec.pixelShape = info.pixelShape;

    if (mov) {
        // The source's own size (ProRes needs even sides: an odd side grows by one line of bar), at
        // the chosen MOV rate.
        spec.width = (info.width + 1) & ~1;
        spec.height = (info.height + 1) & ~1;
        picture.unscaled = true;
        spec.rateNum = job.movRateNum;
        spec.rateDen = job.movRateDen;
        if (tgaFields)
            spec.scan = job.bottomFieldFirst() ? 2 : 1;
        else
            spec.scan = info.scan;
        if (still)
            plan = FramePlan::oneToOne(1);
        else if (row.kind == QLatin1String("sequence") || info.kind == QLatin1String("tga"))
            plan = FramePlan::oneToOne(info.frames);
        else
            plan = FramePlan::convert(
                info.frames, info.rateNum, info.rateDen, spec.rateNum, spec.rateDen, false);
    } else {
        const VideoStandard &standard = *job.standard;
        spec.width = standard.width;
        spec.height = standard.height;
        spec.rateNum = standard.rateNum;
        spec.rateDen = standard.rateDen;
        spec.standardName = standard.name;
        const bool ownFieldOrder
            = job.format == OutputFormat::kframeTGA || job.format == OutputFormat::sonyTGA;
        if (standard.interlaced)
            spec.scan = ownFieldOrder && job.bottomFieldFirst() ? 2 : 1;
        plan = still ? FramePlan::oneToOne(1)
                     : FramePlan::convert(info.frames,
                                          info.rateNum,
                                          info.rateDen,
                                          standard.rateNum,
                                          standard.rateDen,
                                          standard.interlaced);
        picture.fieldwise = standard.interlaced && (plan.weaves() || sourceInterlaced);
        picture.bottomFirst = spec.scan == 2;
    }
    picture.width = spec.width;
    picture.height = spec.height;
    spec.frames = plan.outputFrames();

    std::unique_ptr<AudioFeed> audio;
    const bool carriesSound = job.format == OutputFormat::kahunaSWS || mov;
    if (carriesSound && job.includeAudio && info.hasAudio && !still)
        audio = std::make_unique<AudioFeed>(MediaSource::open(row.path));
    spec.audio = audio.get();

    std::unique_ptr<OutputWriter> writer;
    switch (job.format.value()) {
    case OutputFormat::kahunaSWS:
        spec.clipNumber = clipNumber(outputName);
        writer = std::make_unique<StoreOutput>(StoreOutput::Kind::sws, spec);
        break;
    case OutputFormat::kframeEIF:
        spec.clipNumber = clipNumber(outputName);
        writer = std::make_unique<StoreOutput>(StoreOutput::Kind::eif, spec);
        break;
    case OutputFormat::kframeTGA:
    case OutputFormat::tgaSeq:
    case OutputFormat::sonyTGA:
        spec.frameBase = job.format.frameBase(outputName);
        spec.frameDigits = job.format.frameDigits();
        writer = std::make_unique<TgaFolderOutput>(spec);
        break;
    case OutputFormat::quicktime: writer = std::make_unique<MovOutput>(spec); break;
    }

    // Frames of TGA sequences and store clips are separate reads: several readers keep the workers fed.
    // A clip's decoder runs on threads of its own and is read by one reader only.
    std::vector<std::unique_ptr<MediaSource>> extra;
    std::vector<MediaSource *> readers {source.get()};
    const bool separateFrames = info.kind == QLatin1String("tga") || info.kind == QLatin1String("sws")
                                || info.kind == QLatin1String("eif");
    if (separateFrames && plan.outputFrames() > 1) {
        const int count = CpuBudget::separateFrameReaders();
        for (int i = 1; i < count; ++i) {
            extra.push_back(MediaSource::open(row.path));
            readers.push_back(extra.back().get());
        }
    }
    // A file that lost its end can never give its last frames: the row is lost from the start, and
    // the pipeline only reads on to find any other damage.
    FrameDamage damage;
    damage.addRange(source->heldFrames(), info.frames, QStringLiteral("%1 is cut short.").arg(info.name));
    FramePipeline::run(readers, plan, picture, *writer, cancelled, damage);
    if (cancelled.load())
        throw ConversionCancelled();
    // A picture the plan passed over (a change of rate drops it) is not used, but its damage is, in
    // the pictures decoded from it.
    for (const FrameUndecodable &error : source->passedOverDamage())
        damage.add(error.frame(), error.text(), error.dependent());
    // A frame that could not be made is never passed off as written: the row fails and its partial
    // output goes.
    if (!damage.isEmpty())
        throw CommandError(damage.message(info.name, info.frames, source->decodes(), !source->decodes()));
    writer->finish();
    return Result {plan.outputFrames()};
}
