/*
 * Answers the probe command with a JSON description of the engine. checkCodecs looks up the FFmpeg
 * decoders, demuxers, encoders and muxer that the readers and writers rely on. It keeps the ones
 * needed only for MOV output apart, so their absence removes only the MOV writer from the offered
 * functions. Their absence still marks FFmpeg as not usable. The check runs on the first probe,
 * and its report is reused afterwards.
 */
#include "Probe.h"

#include "Orvane/engine/VideoStandard.h"
#include "core/EngineInfo.h"
#include "core/RequestArgs.h"
#include "media/SwsFile.h"

#include <QJsonArray>
#include <QStringList>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

namespace {
// usable is true when nothing at all is missing, and movWriter when everything for MOV output is
// present. text names the FFmpeg build, plus what it lacks.
struct CodecReport
{
    bool usable = true;
    QString text;
    bool movWriter = true;
};

// What the readers and writers need from the linked libraries. The store formats and TGA files are
// read and written by the engine's own code; clips, stills and MOV output go through FFmpeg.
CodecReport checkCodecs()
{
    QStringList missing;
    // Decoders for reading clips and stills; each one not found is named in missing.
    for (const char *name : {"prores", "h264", "png", "mjpeg", "pcm_s16le"}) {
        if (!avcodec_find_decoder_by_name(name))
            missing.append(QStringLiteral("the %1 decoder").arg(QLatin1String(name)));
    }
    QStringList missingForMov;
    // Encoders that only the MOV writer needs are gathered apart, so that on their own they clear
    // movWriter.
    for (const char *name : {"prores_ks", "pcm_s16le"}) {
        if (!avcodec_find_encoder_by_name(name))
            missingForMov.append(QStringLiteral("the %1 encoder").arg(QLatin1String(name)));
    }
    for (const char *name : {"mov", "image2"}) {
        if (!av_find_input_format(name))
            missing.append(QStringLiteral("the %1 demuxer").arg(QLatin1String(name)));
    }
    if (!av_guess_format("mov", nullptr, nullptr))
        missingForMov.append(QStringLiteral("the mov muxer"));

    CodecReport report;
    report.movWriter = missingForMov.isEmpty();
    // MOV gaps are merged into missing only after movWriter is set, so they also clear usable and
    // appear in the text.
    missing += missingForMov;
    report.usable = missing.isEmpty();
    // The libavcodec and libavformat numbers come from the headers at build time; av_version_info
    // comes from the linked library.
    const QString version = QStringLiteral("FFmpeg %1 (libavcodec %2.%3.%4, libavformat %5.%6.%7)")
                                .arg(QLatin1String(av_version_info()))
                                .arg(LIBAVCODEC_VERSION_MAJOR)
                                .arg(LIBAVCODEC_VERSION_MINOR)
                                .arg(LIBAVCODEC_VERSION_MICRO)
                                .arg(LIBAVFORMAT_VERSION_MAJOR)
                                .arg(LIBAVFORMAT_VERSION_MINOR)
                                .arg(LIBAVFORMAT_VERSION_MICRO);
    report.text = report.usable
                      ? version
                      : QStringLiteral("%1 lacks %2").arg(version, missing.join(QStringLiteral(", ")));
    return report;
}
} // namespace

QJsonObject Commands::probe(const RequestArgs &)
{
    // A function-local static: the check runs once per process, on the first probe, and later
    // calls reuse it.
    static const CodecReport codecs = checkCodecs();

    QJsonArray standards;
    for (const VideoStandard &standard : VideoStandard::all())
        standards.append(standard.name);

    QJsonArray functions {QStringLiteral("to_kahuna_sws"),
                          QStringLiteral("to_kframe_eif"),
                          QStringLiteral("to_kframe_tga"),
                          QStringLiteral("to_sony_tga"),
                          QStringLiteral("to_tga_sequence")};
    // to_quicktime_mov is offered only when both MOV encoders and the mov muxer were found.
    if (codecs.movWriter)
        functions.append(QStringLiteral("to_quicktime_mov"));

    return QJsonObject {
        {QStringLiteral("engineVersion"), QStringLiteral(ORVANE_ENGINE_VERSION)},
        {QStringLiteral("engineFile"), EngineInfo::engineFolder() + QStringLiteral("/orvane.py")},
        {QStringLiteral("python"),
         QStringLiteral("orvane-bridge %1 (native, FFmpeg %2)")
             .arg(QStringLiteral(ORVANE_ENGINE_VERSION), QLatin1String(av_version_info()))},
        {QStringLiteral("pythonExecutable"), EngineInfo::executablePath()},
        {QStringLiteral("videoStandards"), standards},
        {QStringLiteral("conversionFunctions"), functions},
        {QStringLiteral("swsHeaderBytes"), qint64(SwsFile::probeHeaderBytes())},
        {QStringLiteral("ffmpegOk"), codecs.usable},
        {QStringLiteral("ffmpeg"), codecs.text},
    };
}
