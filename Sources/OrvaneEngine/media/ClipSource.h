#pragma once

#include "media/DecoderReports.h"
#include "media/FrameConverter.h"
#include "media/InheritedDamage.h"
#include "media/MediaSource.h"
#include "media/PictureRole.h"
#include "media/PictureTurn.h"
#include "media/SeekPlan.h"

#include <algorithm>
#include <deque>
#include <future>
#include <memory>
#include <set>
#include <vector>

class Mpeg4Pictures;
class RecoveryPoint;
struct AVCodec;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

// A clip or still that libavformat reads (MOV and any other container, PNG and JPEG stills). Opening
// reads the headers only (and the packets' times where the container keeps no index, or where the
// pictures' times are uneven); the one decoder (frame-threaded on every core) starts with the first
// frame asked for and stays for the object's life. Frames asked in order decode forward; a jump seeks
// to the nearest keyframe at or before the frame and decodes forward from there (from an earlier one
// when the frame's picture does not come out whole from there); where that keyframe lies is learnt
// from the container's index and the packets read (SeekPlan), and where a seek lands between
// keyframes (TS), by reading the packets on from further back without decoding them. The sound is read
// through a reader of its own, so asking for it never disturbs the picture's decoder. Frames lie on
// the clip's timeline (ClipProbe::Timeline): in an uneven clip a picture stands for every frame up to
// the next one's, and the decoder is driven by picture (a picture's number is its place in time
// order; in an even clip, its frame). While frames are read in order from a decoder that does not work
// ahead by itself, a helper thread decodes the next picture as the current one is converted; the
// object is still used by one thread at a time.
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
    void positionAt(int64_t index);
    void convertFrame(int64_t index, uint8_t *dst, int64_t stride, PixelOrder order);
    void startDecoder();
    void startLoneDecoder(const AVCodec *codec);
    void seekTo(int64_t index, int64_t backoff);
    void seekToStart();
    bool seekKeyframe(int64_t target);
    bool landAt(int64_t ts);
    void holdPacket();
    int64_t seekTime(int64_t index) const;
    bool jumpTo(int64_t index);
    void resetDecoder();
    int64_t indexOfTime(int64_t pts) const;
    int64_t timeOf(int64_t index) const;
    bool sharesTime(int64_t index) const;
    int64_t pictureAt(int64_t frame) const;
    bool decodeNext();
    bool decodeInto(AVFrame *out, int64_t previous, int64_t &index);
    int64_t indexOf(const AVFrame *frame, int64_t previous) const;
    bool readPacket();
    void dropCut();
    bool readPicture();
    bool sendPacket(AVCodecContext *decoder);
    void noteArrival(const AVFrame *frame, int64_t index);
    void noteMissing(int64_t pts, int64_t index, int64_t number = -1);
    void noteEnd();
    [[noreturn]] void undecodable(int64_t index) const;
    void settleGivenOut(int64_t index);
    void startAhead();
    void settleAhead();
    void dropAhead();
    bool seekWorthIt(int64_t index) const;
    SeekPlan::Index indexAt(int64_t index) const;
    [[noreturn]] void fail(const QString &reason) const;

    SourceInfo m_info;
    QString m_fileName;
    AVFormatContext *m_format = nullptr;
    AVCodecContext *m_decoder = nullptr;
    AVCodecContext *m_lone = nullptr; // slice-threaded, for a picture decoded alone after a jump
    AVPacket *m_packet = nullptr;
    AVPacket *m_pending = nullptr; // a picture packet read while opening, fed to the decoder first
    AVFrame *m_frame = nullptr; // the frame last decoded (index m_current)
    AVFrame *m_incoming = nullptr;
    int m_stream = -1;
    int m_audioStream = -1;
    int64_t m_firstPts = 0;
    // The first frame's picture's time when pictures before it are not frames (AV_NOPTS_VALUE: none).
    int64_t m_clipStart = INT64_MIN;
    // The first keyframe's own time when its picture is shown at m_clipStart (ClipProbe::Timeline).
    int64_t m_keyTime = INT64_MIN;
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
    SeekPlan m_plan;
    bool m_indexListsAll = false; // the container's index lists pictures that are no keyframes
    // A seek landed on a picture that is no keyframe: the demuxer searches the file by its times (TS),
    // and its index names the places it landed on, not keyframes.
    bool m_landsBetweenKeys = false;
    // What finding the frame asked for took, for the trace.
    int m_seeks = 0;
    int64_t m_picturesSent = 0;
    int64_t m_picturesDecoded = 0;
    int64_t m_heldFrames = INT64_MAX; // frames from here on lie past the end of a cut-short file
    // An uneven clip's pictures: their times, ascending, and the frame each starts on (empty when even).
    std::vector<int64_t> m_times;
    std::vector<int64_t> m_startFrames;
    // A clip whose container gives its pictures their decoding times: each packet's decoding time
    // (ascending) and its picture's own time (ClipProbe::Timeline::shownAt), empty otherwise.
    std::vector<int64_t> m_decodedAt;
    std::vector<int64_t> m_shownAt;
    // An AVI of MPEG-4 Part 2: its chunks are cut into pictures with their own times as they are read,
    // and the pictures of a chunk not read yet wait here.
    std::shared_ptr<const Mpeg4Pictures> m_pictures;
    std::deque<AVPacket *> m_cut;
    // Damage is found by what the decoder gives back: a picture packet sent (its time kept here) whose
    // picture never comes out, or a picture the decoder marks as damaged. Such frames are undecodable
    // for good: asking again fails at once instead of seeking and decoding again.
    std::set<int64_t> m_sentTimes;
    std::set<int64_t> m_lost;
    DecoderReports m_reports; // pictures the decoder found damaged but gave out unmarked
    // The pictures given out that were decoded from a damaged picture passed over, followed in decoding
    // order (not for pictures that stand alone).
    InheritedDamage m_inherited;
    std::unique_ptr<PictureRole> m_role;
    std::unique_ptr<RecoveryPoint> m_recoveryPoint; // H.264 only
    // After a seek into the clip, pictures sent before the keyframe it landed on came out may lack what
    // came before the seek: the decoder may hold them back for good (it shows pictures only once it
    // knows their references whole) or give them out damaged. Their times are kept here while they
    // wait, and such a picture that does not come out whole is passed over (m_unsure), not lost: its
    // frame is sought again from further back, until the start of the clip, where nothing is unsure.
    bool m_keyPending = false; // sought into the clip, and its keyframe did not come out yet
    std::set<int64_t> m_unsureTimes;
    std::set<int64_t> m_unsure;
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
