#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class MediaSource;

// Streams a source's sound (interleaved 16-bit stereo at 48 kHz) from a thread of its own, a couple of
// seconds ahead of the writer that takes it, so a clip's sound never has to sit in memory whole.
// take() is called by one consumer thread.
class AudioFeed
{
public:
    static constexpr int sampleRate = 48000;
    static constexpr int channels = 2;

    // Takes ownership of a source opened for this feed alone.
    explicit AudioFeed(std::unique_ptr<MediaSource> source);
    ~AudioFeed();
    AudioFeed(const AudioFeed &) = delete;
    AudioFeed &operator=(const AudioFeed &) = delete;

    // Appends up to maxFrames sample frames to out and returns how many; 0 only at the end of the
    // sound. Blocks while the reader is behind. Rethrows the reader's failure.
    int64_t take(int64_t maxFrames, std::vector<int16_t> &out);

private:
    void run();

    std::unique_ptr<MediaSource> m_source;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<int16_t> m_samples;
    bool m_ended = false;
    bool m_stopping = false;
    std::exception_ptr m_failure;
    std::thread m_thread;
};
