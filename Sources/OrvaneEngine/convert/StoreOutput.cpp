#include "StoreOutput.h"

#include "AudioFeed.h"
#include "media/EifFile.h"
#include "media/SwsFile.h"

#include <QDateTime>

StoreOutput::StoreOutput(Kind kind, const OutputSpec &spec)
    : m_audio(kind == Kind::sws ? spec.audio : nullptr)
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
    m_writer = kind == Kind::sws ? SwsFile::create(spec.path, header) : EifFile::create(spec.path, header);
}

StoreOutput::~StoreOutput() = default;

void StoreOutput::writeFrame(int64_t index, const Picture &picture)
{
    // The pipeline delivers pictures of an output without a key opaque already.
    m_writer->placeFrame(index, picture.data(), picture.stride(), true);
}

void StoreOutput::finish()
{
    if (m_audio) {
        std::vector<int16_t> chunk;
        for (;;) {
            chunk.clear();
            const int64_t frames = m_audio->take(AudioFeed::sampleRate / 4, chunk);
            if (frames == 0)
                break;
            m_writer->appendSound(chunk.data(), frames);
        }
    }
    m_writer->finish();
}
