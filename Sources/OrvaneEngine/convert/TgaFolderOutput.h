#pragma once

#include "OutputWriter.h"

// K-Frame TGA, Sony TGA and TGA Sequence output: one uncompressed TGA file per frame in the output
// folder, named "<frameBase><number>.tga" with the number counted from 1 in frameDigits digits. Every
// frame is made new, once, in the folder handed over as OutputSpec::fd (held open here on a copy of
// its descriptor, never reached by its name): a frame written twice fails. Frames are independent
// files, so several threads write at once.
class TgaFolderOutput : public OutputWriter
{
public:
    explicit TgaFolderOutput(const OutputSpec &spec);
    ~TgaFolderOutput() override;
    TgaFolderOutput(const TgaFolderOutput &) = delete;
    TgaFolderOutput &operator=(const TgaFolderOutput &) = delete;

    bool acceptsAnyOrder() const override { return true; }
    // Pictures in the file's own order are written as they are, with no copy.
    PixelOrder pixelOrder() const override { return m_keyed ? PixelOrder::bgra : PixelOrder::bgr; }
    // A decoder's own pictures are converted and written a band of rows at a time, each band while it
    // is still in the processor's cache (where the converter makes the file's order directly).
    bool takesDecoded() const override { return true; }
    void writeDecoded(int64_t index, const AVFrame &frame) override;
    void writeFrame(int64_t index, const Picture &picture) override;
    // Fails when a frame written earlier is no longer there (the folder was emptied or removed while
    // the row ran), so a folder with missing frames is never put in place as a finished output.
    void finish() override;

private:
    QString frameName(int64_t index) const;

    int m_dirFd = -1;
    QString m_prefix;
    int64_t m_frames;
    int m_digits;
    bool m_keyed;
    int m_width;
    int m_height;
};
