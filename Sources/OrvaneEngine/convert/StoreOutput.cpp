/*
 * Builds a clip header from the output's spec and creates an SWS or EIF StoreWriter on the spec's
 * descriptor. Frames reach the writer by index, either from the pipeline or converted from a
 * decoder's own pictures. At finish, SWS outputs with an AudioFeed get their sound appended before
 * the writer's own finish. An EIF output never holds an AudioFeed, so its finish skips the sound.
 */
#include "StoreOutput.h"

#include "AudioFeed.h"
#include "core/CommandError.h"
#include "media/EifFile.h"
#include "media/FrameConverter.h"
#include "media/Opaque.h"
#include "media/SwsFile.h"

#include <QDateTime>

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <vector>

StoreOutput::StoreOutput(Kind kind, const OutputSpec &spec)
    : m_audio(kind == Kind::sws ? spec.audio : nullptr)
    , m_width(spec.width)
    , m_height(spec.height)
    , m_keyed(spec.keyed)
{
    StoreHeader header;
    header.width = spec.width;
    header.height = spec.height;
    header.frames = spec.frames;
    header.rateNum = spec.rateNum;
    header.rateDen = spec.rateDen;
    header.scan = spec.scan;
    header.hasKey = spec.keyed;
    header.autoPlay = spec.autoPlay;
    header.loopPlay = spec.loopPlay;
    header.clipNumber = spec.clipNumber;
    header.standard = spec.standardName;
    header.sourceName = spec.sourceName;
    header.created = QDateTime::currentDateTimeUtc();
    m_writer = kind == Kind::sws ? SwsFile::create(spec.fd, spec.name, header)
                                 : EifFile::create(spec.fd, spec.name, header);
}

StoreOutput::~StoreOutput() = default;

void StoreOutput::writeFrame(int64_t index, const Picture &picture)
{
    // The pipeline delivers pictures of an output without a key opaque already.
    m_writer->placeFrame(index, picture.data(), picture.stride(), true);
}

void StoreOutput::writeDecoded(int64_t index, const AVFrame &frame)
{
    // Each writing thread keeps its own converter and buffer, since frames arrive from several
    // threads. The buffer keeps its largest size between frames.
    thread_local FrameConverter converter(1);
    thread_local std::vector<uint8_t> pixels;
    const int64_t rowBytes = int64_t(m_width) * 4;
    // A picture of another size, or one the converter cannot do by rows, is converted and scaled
    // into one full picture and placed at once.
    if (frame.width != m_width || frame.height != m_height || !FrameConverter::convertsRows(&frame)) {
        pixels.resize(size_t(rowBytes) * size_t(m_height));
        if (!converter.convert(&frame, pixels.data(), rowBytes, m_width, m_height))
            throw CommandError(QStringLiteral("Frame %1 could not be converted.").arg(index + 1));
        // An output without a key has its alpha forced opaque before the pixels are placed.
        if (!m_keyed)
            makeOpaque(pixels.data(), m_width, m_height, rowBytes);
        m_writer->placeFrame(index, pixels.data(), rowBytes, true);
        return;
    }
    // About 128 KB a band: small enough to stay in the cache between converting and writing it.
    const int bandRows = std::max(1, int((128 << 10) / rowBytes));
    pixels.resize(size_t(bandRows) * size_t(rowBytes));
    // The last band may be shorter: height 1080 in 17-row bands ends at y = 1071 with 9 rows.
    for (int y = 0; y < m_height; y += bandRows) {
        const int rows = std::min(bandRows, m_height - y);
        if (!converter.convertRows(&frame, y, rows, pixels.data(), PixelOrder::rgba))
            throw CommandError(QStringLiteral("Frame %1 could not be converted.").arg(index + 1));
        if (!m_keyed)
            makeOpaque(pixels.data(), m_width, rows, rowBytes);
        m_writer->placeRows(index, y, rows, pixels.data());
    }
    // Called only after every band of the frame is placed.
    m_writer->framePlaced(index);
}

void StoreOutput::finish()
{
    if (m_audio) {
        std::vector<int16_t> chunk;
        for (;;) {
            chunk.clear();
            // Takes up to a quarter second of sample frames at a time, until the feed gives none,
            // so the sound goes in after every frame and before the writer's finish.
            const int64_t frames = m_audio->take(AudioFeed::sampleRate / 4, chunk);
            if (frames == 0)
                break;
            m_writer->appendSound(chunk.data(), frames);
        }
    }
    m_writer->finish();
}
