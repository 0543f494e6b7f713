#pragma once

#include "FramePool.h"
#include "media/PixelShape.h"

#include <QString>

#include <cstdint>
#include <memory>

class AudioFeed;
struct AVFrame;
struct AVPacket;

// A picture made ready by a writer that encodes (see OutputWriter::prepares): its encoded packet.
using PreparedPicture = std::shared_ptr<AVPacket>;

// What a writer needs to know about the output it makes.
struct OutputSpec
{
    // The output under construction, open already and owned by the caller (a writer that keeps it
    // beyond the call dup()s it): for a format that writes a folder of frames, that folder, where the
    // frames are made; otherwise the file itself, empty, open for reading and writing.
    int fd = -1;
    QString name; // the output's name, for messages ("1.SWS", "shot")
    QString frameBase; // TGA frame names: "<frameBase><number>.tga"
    int frameDigits = 4;
    int width = 0;
    int height = 0;
    // The shape of the source's pixels as shown; a writer that keeps the source's own pixels (MOV)
    // says it in the file, the others are fitted into square pixels.
    PixelShape pixelShape;
    int64_t frames = 0;
    int rateNum = 25;
    int rateDen = 1;
    int scan = 0; // 0 progressive, 1 top field first, 2 bottom field first
    bool keyed = false;
    QString standardName;
    QString sourceName;
    int clipNumber = 0;
    bool autoPlay = false;
    bool loopPlay = false;
    AudioFeed *audio = nullptr; // the source's sound when the output carries it
};

// Writes one row's output from finished pictures (the output's size, straight alpha, in the writer's
// pixelOrder(); A = 255 everywhere when the output has no key). Failures throw CommandError with a
// one-line reason.
class OutputWriter
{
public:
    virtual ~OutputWriter() = default;
    // True when writeFrame may run on several threads at once with frames in any order; otherwise the
    // frames come one after another, in order, from one thread.
    virtual bool acceptsAnyOrder() const = 0;
    // The order of the pixels the writer stores, so the pictures arrive ready to be written as they are.
    virtual PixelOrder pixelOrder() const { return PixelOrder::rgba; }
    virtual void writeFrame(int64_t index, const Picture &picture) = 0;

    // Writers that encode (MOV) convert and encode each picture on the pipeline's workers, on any
    // thread and in any order, so that the in-order writing only stores: prepare() makes the encoded
    // picture, writePrepared() stores it in its turn.
    virtual bool prepares() const { return false; }
    virtual PreparedPicture prepare(const Picture &) { return nullptr; }
    // Whether prepare() also takes the decoder's own pictures of a source passed through unchanged, so
    // they are converted once into what the writer encodes, with no round trip through R, G, B, A.
    virtual bool takesDecoded() const { return false; }
    virtual PreparedPicture prepare(const AVFrame &) { return nullptr; }
    virtual void writePrepared(int64_t, AVPacket &) { }
    // A writer taking frames in any order that takesDecoded() is given the decoder's own pictures
    // here instead of through prepare(), converted and written on the calling worker.
    virtual void writeDecoded(int64_t, const AVFrame &) { }
    // After the last frame: the sound, final headers, closing the files.
    virtual void finish() = 0;
};
