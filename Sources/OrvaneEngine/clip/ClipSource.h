#pragma once

#include "clip/ClipDamage.h"
#include "clip/ClipDemuxer.h"
#include "clip/ClipProbe.h"
#include "clip/PictureTimes.h"
#include "media/FrameConverter.h"
#include "media/MediaSource.h"
#include "media/PictureTurn.h"

#include <future>
#include <memory>
#include <vector>

class RecoveryPoint;
struct AVCodec;
struct AVCodecContext;
struct AVFrame;

// A clip or still that libavformat reads (MOV and any other container, PNG and JPEG stills). Opening
// reads the headers only (and the packets' times where the container keeps no index, or where the
// pictures' times are uneven: ClipProbe); the one decoder (frame-threaded on every core) starts with
// the first frame asked for and stays for the object's life. Frames asked in order decode forward; a
// jump seeks to the nearest keyframe at or before the frame and decodes forward from there (from an
// earlier one when the frame's picture does not come out whole from there, or when the first picture
// that comes out carries no time: such a picture is numbered by counting on from the one before it, so
// the first after a seek tells nothing of where the seek landed); where that keyframe lies
// is learnt from the container's index and the packets read, and where a seek lands between
// keyframes (TS), by reading the packets on from further back without decoding them (ClipDemuxer).
// What does not come out whole is damage (ClipDamage). The sound is read through a reader of its own,
// so asking for it never disturbs the picture's decoder. Frames lie on the clip's timeline
// (ClipTimeline): in an uneven clip a picture stands for every frame up to the next one's, and the
// decoder is driven by picture (a picture's number is its place in time order; in an even clip, its
// frame; PictureTimes). While frames are read in order from a decoder that does not work ahead by
// itself, a helper thread decodes the next picture as the current one is converted; the object is
// still used by one thread at a time.
class ClipSource : public MediaSource
{
public:
    // kind: "mov" or "still". Throws CommandError naming the file.
    ClipSource(const QString &path, const QString &kind);
    ~ClipSource() override;

    const SourceInfo &info() const override { return m_info; }
    void readFrame(int64_t index, uint8_t *dst, int64_t stride) override;
    // The decoded picture goes through the converter straight into `order`.
    void readFrameAs(int64_t index, PixelOrder order, uint8_t *dst) override;
    void readAudio(const std::function<bool(const int16_t *samples, int64_t sampleFrames)> &sink) override;
    bool decodes() const override { return true; }
    bool turnsPictures() const override { return m_turnsOnlyConverted; }
    AVFrame *decodedFrame(int64_t index) override;
    void shareEachPicture() override { m_shareEachPicture = true; }
    std::vector<FrameUndecodable> passedOverDamage() override;

private:
    explicit ClipSource(ClipProbe::Opened &&opened);
    void positionAt(int64_t index);
    void convertFrame(int64_t index, uint8_t *dst, int64_t stride, PixelOrder order);
    void startDecoder();
    void startLoneDecoder(const AVCodec *codec);
    void seekTo(int64_t index, int64_t backoff);
    bool jumpTo(int64_t index);
    void resetDecoder();
    bool decodeNext();
    bool decodeInto(AVFrame *out, int64_t previous, int64_t &index);
    int64_t indexOf(const AVFrame *frame, int64_t previous) const;
    bool sendPacket(AVCodecContext *decoder);
    void noteEnd();
    [[noreturn]] void undecodable(int64_t index) const;
    void settleGivenOut(int64_t index);
    void startAhead();
    void settleAhead();
    void dropAhead();
    [[noreturn]] void fail(const QString &reason) const;

    SourceInfo m_info;
    QString m_fileName;
    PictureTimes m_times;
    ClipDemuxer m_demuxer;
    ClipDamage m_damage;
    AVCodecContext *m_decoder = nullptr;
    AVCodecContext *m_lone = nullptr; // slice-threaded, for a picture decoded alone after a jump
    AVFrame *m_frame = nullptr; // the frame last decoded (index m_current)
    AVFrame *m_incoming = nullptr;
    int m_audioStream = -1;
    // The first frame's picture's time when pictures before it are not frames (AV_NOPTS_VALUE: none).
    int64_t m_clipStart = INT64_MIN;
    bool m_firstPtsKnown = false;
    bool m_sought = false;
    int64_t m_current = -1; // index of m_frame; -1 when none is held
    bool m_demuxEnded = false;
    bool m_decoderDrained = false;
    static constexpr int maxDrainFailures = 1024;
    // More than any codec's decoder holds back to put its pictures in the order they are shown.
    static constexpr int maxReorder = 32;
    int m_drainFailures = 0;
    bool m_intraOnly = false;
    bool m_frameThreads = false;
    bool m_shareEachPicture = false;
    int64_t m_forwardReach = 1; // frames ahead that are decoded through rather than sought
    // What finding the frame asked for took, for the trace.
    int64_t m_picturesSent = 0;
    int64_t m_picturesDecoded = 0;
    int64_t m_heldFrames = INT64_MAX; // frames from here on lie past the end of a cut-short file
    std::unique_ptr<RecoveryPoint> m_recoveryPoint; // H.264 only
    int64_t m_seekTarget = 0; // the frame the last seek aimed at
    int64_t m_streamEnd = INT64_MAX; // the last frame before the picture stream ended early
    bool m_adrift = false; // the demuxer's place is unknown: the next frame asked for seeks
    bool m_freshStart = true; // no picture came out since the decoder started or was reset
    FrameConverter m_converter;
    // How the pictures are turned to stand upright: in the decoder's format into m_upright, else
    // converted into m_turned first.
    PictureTurn m_turn;
    bool m_turnsOnlyConverted = false; // the decoder's own format cannot be turned as it is
    AVFrame *m_upright = nullptr;
    std::vector<uint8_t> m_turned;
    int64_t m_lastAsked = -1;
    int64_t m_wanted = 0; // the frame being read; earlier stand-alone pictures are not decoded
    // The picture after m_frame, decoded on a helper thread while m_frame is converted.
    std::future<void> m_aheadTask;
    AVFrame *m_ahead = nullptr;
    int64_t m_aheadIndex = -1;
    bool m_aheadDecoded = false;
    bool m_aheadReady = false;
};
