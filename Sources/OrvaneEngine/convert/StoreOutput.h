#pragma once

#include "OutputWriter.h"

#include <memory>

class StoreWriter;

// Kahuna SWS and K-Frame EIF output through the engine's clip containers: every frame written at its
// fixed place as soon as it is ready (in any order, from several threads), then (SWS with sound) the
// source's sound, then the final header.
class StoreOutput : public OutputWriter
{
public:
    enum class Kind { sws, eif };
    StoreOutput(Kind kind, const OutputSpec &spec);
    ~StoreOutput() override;

    bool acceptsAnyOrder() const override { return true; }
    // A decoder's own pictures are converted and written a band of rows at a time, each band while it
    // is still in the processor's cache.
    bool takesDecoded() const override { return true; }
    void writeDecoded(int64_t index, const AVFrame &frame) override;
    void writeFrame(int64_t index, const Picture &picture) override;
    void finish() override;

private:
    std::unique_ptr<StoreWriter> m_writer;
    AudioFeed *m_audio;
    int m_width;
    int m_height;
    bool m_keyed;
};
