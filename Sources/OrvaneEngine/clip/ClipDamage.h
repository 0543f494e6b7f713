#pragma once

#include "clip/DecoderReports.h"
#include "clip/InheritedDamage.h"
#include "clip/PictureLoss.h"
#include "media/FrameUndecodable.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

class PictureRole;
class PictureTimes;
struct AVCodecParameters;
struct AVFrame;
struct AVPacket;

// Which of a clip's pictures did not come out of its decoder whole. Damage is found by what the
// decoder gives back: a picture packet sent (its time kept here) whose picture never comes out, or a
// picture the decoder marks as damaged or reported an error for (DecoderReports). Such pictures are
// lost for good: asking for them again fails at once instead of seeking and decoding again.
//
// After a seek into the clip, pictures sent before the keyframe it landed on came out may lack what
// came before the seek: the decoder may hold them back for good (it shows pictures only once it knows
// their references whole) or give them out damaged. Their times are kept while they wait, and such a
// picture that does not come out whole is passed over, not lost: its frame is sought again from
// further back, until the start of the clip, where nothing is unsure.
//
// Where the pictures refer to others, those given out that were decoded from a damaged picture passed
// over are followed in decoding order (InheritedDamage). Frames whose pictures the container lost
// (PictureLoss) are lost for good as well; and those given out that were decoded after such a loss up
// to the next keyframe carry its damage where the reader passed over every frame it lost. Used by the
// clip's reader, one thread at a time.
class ClipDamage
{
public:
    // `times` outlives the object; the clip has `frames` frames.
    ClipDamage(const PictureTimes &times, int64_t frames);
    ~ClipDamage();
    ClipDamage(const ClipDamage &) = delete;
    ClipDamage &operator=(const ClipDamage &) = delete;

    // What the decoder reported; the decoders set up with it are freed before this object.
    DecoderReports &reports() { return m_reports; }
    InheritedDamage &inherited() { return m_inherited; }
    // The clip's pictures refer to others: the pictures decoded from a damaged one are followed.
    void followReferences(const AVCodecParameters *par);
    bool followsReferences() const { return m_role != nullptr; }

    // Packet `number` was sent to the decoder; `followed`: its picture is one of the clip's frames
    // and will be seen to come out or not.
    void sent(int64_t number, const AVPacket *packet, bool followed);
    // The earliest time of a picture sent and awaited (neither out nor missing yet); AV_NOPTS_VALUE
    // when none is.
    int64_t earliestAwaited() const;
    // Whether the decoder marks `frame` as damaged or reported an error while it made it.
    bool isDamaged(const AVFrame *frame) const;
    // `frame` came out as picture `index`: pictures sent before it that did not come out are missing
    // (the decoder gives them in time order), and so is this one when it is damaged. `leading`: the
    // first picture after a seek in a clip whose pictures refer to others, which may be preceded by
    // pictures that needed what came before the seek: those are passed over.
    void cameOut(const AVFrame *frame, int64_t index, bool leading);
    // The picture sent at `pts` (as packet `number`, -1 when not known) did not come out whole: lost,
    // or passed over when it may only have lacked what came before a seek.
    void missing(int64_t pts, int64_t index, int64_t number = -1);
    // The decoder gave back all it had: whatever it was sent and did not give is missing. A decoder
    // that holds a picture back for good stops giving back there, so the pictures after one that was
    // passed over are passed over too.
    void ended();
    // The decoder was flushed: nothing sent before is awaited.
    void restart();
    // A seek into the clip (`pending`): the pictures sent until its keyframe comes out are unsure.
    void awaitKey(bool pending) { m_keyPending = pending; }

    bool lost(int64_t index) const { return m_lost.count(index) > 0; }
    // What the container lost in the middle of the clip (ClipTimeline::losses).
    void setLosses(std::vector<PictureLoss::Lost> losses);
    // The reader asks for frame `frame`: true when the container lost its picture.
    bool askLost(int64_t frame);
    // Frame `frame` was given to the reader.
    void givenOut(int64_t frame);
    void markLost(int64_t index) { m_lost.insert(index); }
    const std::set<int64_t> &lostPictures() const { return m_lost; }
    // Takes back what was found lost since `before`: the place a seek took was not taken.
    void restoreLost(const std::set<int64_t> &before) { m_lost = before; }
    bool passedOver(int64_t index) const { return m_unsure.count(index) > 0; }
    bool anyPassedOver() const { return !m_unsure.empty(); }

    // The frames given out that carry the damage of a picture passed over, and that picture's frame
    // (or the frames a loss passed over lost), each as the error a reader of `fileName` would have been
    // given (MediaSource::passedOverDamage). Where the pictures refer to others, the decoder must have
    // given out every picture decoded before the last one given out first.
    std::vector<FrameUndecodable> passedOverDamage(const QString &fileName) const;

private:
    const PictureTimes &m_times;
    int64_t m_frames = 0;
    std::set<int64_t> m_sentTimes;
    std::set<int64_t> m_lost;
    struct Loss
    {
        PictureLoss::Lost lost;
        bool met = false; // a frame it lost was asked for
        std::set<int64_t> given; // frames decoded after it that were given out
    };
    std::vector<Loss> m_losses;
    DecoderReports m_reports; // pictures the decoder found damaged but gave out unmarked
    // The pictures given out that were decoded from a damaged picture passed over, followed in decoding
    // order (not for pictures that stand alone).
    InheritedDamage m_inherited;
    std::unique_ptr<PictureRole> m_role;
    bool m_keyPending = false; // sought into the clip, and its keyframe did not come out yet
    std::set<int64_t> m_unsureTimes;
    std::set<int64_t> m_unsure;
};
