/*
 * Runs the source's sound reader on a thread of its own, which fills a shared queue that take()
 * drains; one mutex and one condition variable guard the queue, the end and stop flags and any
 * caught failure.
 */
#include "AudioFeed.h"

#include "media/MediaSource.h"

#include <algorithm>

namespace {
// Counted in single samples, not frames: 48000 × 2 channels × 2 seconds = 192000 values.
constexpr size_t aheadSamples = size_t(AudioFeed::sampleRate) * AudioFeed::channels * 2; // two seconds
}

AudioFeed::AudioFeed(std::unique_ptr<MediaSource> source)
    : m_source(std::move(source))
{
    m_thread = std::thread([this] { run(); });
}

AudioFeed::~AudioFeed()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void AudioFeed::run()
{
    try {
        m_source->readAudio([this](const int16_t *samples, int64_t sampleFrames) {
            std::unique_lock lock(m_mutex);
            // Wakes when there is room or when the destructor asks; returning false then ends
            // readAudio so that join() returns.
            m_changed.wait(lock, [&] { return m_stopping || m_samples.size() < aheadSamples; });
            if (m_stopping)
                return false;
            m_samples.insert(m_samples.end(), samples, samples + sampleFrames * channels);
            m_changed.notify_all();
            return true;
        });
    } catch (...) {
        std::lock_guard lock(m_mutex);
        m_failure = std::current_exception();
    }
    std::lock_guard lock(m_mutex);
    m_ended = true;
    m_changed.notify_all();
}

int64_t AudioFeed::take(int64_t maxFrames, std::vector<int16_t> &out)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_ended || !m_samples.empty(); });
    // Rethrown even while samples are still queued.
    if (m_failure)
        std::rethrow_exception(m_failure);
    // Only whole frames are handed out; after the end, with nothing queued, this is 0.
    const int64_t frames = std::min<int64_t>(maxFrames, int64_t(m_samples.size()) / channels);
    const auto count = size_t(frames * channels);
    out.insert(out.end(), m_samples.begin(), m_samples.begin() + count);
    m_samples.erase(m_samples.begin(), m_samples.begin() + count);
    m_changed.notify_all();
    return frames;
}
