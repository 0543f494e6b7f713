#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>

// Which pictures a clip's reader was given that carry the damage of a picture it passed over.
//
// A picture that refers to others is made from them, so the damage of one reaches the pictures decoded
// after it that refer to it, though a decoder marks only the damaged one. A reader that asks for every
// frame meets the damaged picture itself and refuses it; one that passes pictures over (a change of
// rate takes every other picture of a 50 fps clip for 25 fps) may be given only pictures made from it.
// The pictures are followed in decoding order, by the number DecoderReports gives each packet. A
// picture decoded after a damaged one is taken to be made from it, unless
// - it is a keyframe itself;
// - the damaged picture is one that no picture refers to (PictureRole);
// - a keyframe was decoded between the two and the picture is shown after that keyframe: nothing
//   shown after a keyframe refers to what was decoded before it, while pictures decoded after a
//   keyframe and shown before it may;
// - the decoder started afresh between the two (a seek).
// A damaged picture of a frame the reader asked for is refused as that frame, and is not counted here.
// Pictures far back in decoding order are judged and let go, so what is kept stays small. Used by one
// thread at a time.
class InheritedDamage
{
public:
    // Packet `number` was sent for picture `index` (-1: none of the clip's), shown at `pts`. `referred`:
    // later pictures may be made from it. `followed`: whether it comes out or goes missing will be told.
    void sent(int64_t number, int64_t pts, int64_t index, bool referred, bool followed);
    // The picture of packet `number` came out; `key`: it is a keyframe. A number that does not match
    // its time (a decoder that does not pass numbers on) is looked up by the time.
    void cameOut(int64_t number, int64_t pts, bool key);
    // The picture of packet `number` (looked up as in cameOut) is damaged, or never came out. Not `sure`:
    // the decoder started afresh just before, and the picture may only lack what came before that; it
    // counts where it is shown after the keyframe that decoding started from.
    void damaged(int64_t number, int64_t pts, bool sure = true);
    // The reader asked for picture `index`.
    void asked(int64_t index);
    // The picture of packet `number` was given to the reader as frame `frame`.
    void givenOut(int64_t number, int64_t frame);
    // The decoder was flushed: no picture sent from now on is made from one sent before.
    void restart();
    // Whether a followed picture decoded before the last one given out has neither come out nor gone
    // missing yet (it is still in the decoder's hands).
    bool awaitsPictures() const;

    struct Found
    {
        std::set<int64_t> frames; // the frames given out that carry the damage
        std::set<int64_t> sources; // the damaged pictures it came from (their indexes)
    };
    // What the pictures followed so far show.
    Found found() const;

private:
    struct Picture
    {
        int64_t pts = 0;
        int64_t index = -1;
        int64_t frame = -1; // the frame it was given out as; -1: not given out
        bool referred = true;
        bool followed = false;
        bool out = false;
        bool key = false;
        bool damaged = false;
        bool unsure = false;
    };
    Picture *find(int64_t number, int64_t pts);
    // Whether pictures decoded after `picture` may carry its damage into what the reader was given: it
    // is damaged, referred to, and not of a frame the reader asked for.
    bool spreads(const Picture &picture) const;
    // The index of the damaged picture that the picture at `position` carries the damage of; false
    // when it carries none.
    bool damageOf(size_t position, int64_t &source) const;
    void judge(size_t end, Found &found) const;
    void letGo(size_t count);

    static constexpr size_t kept = 4096;
    std::deque<Picture> m_pictures; // in decoding order
    int64_t m_first = 0; // the number of m_pictures.front()
    int64_t m_lastGiven = -1; // the number of the last picture given out
    int64_t m_landedAt = -1; // the first keyframe out since the decoder started afresh: its index
    std::set<int64_t> m_asked;
    // The last damaged picture let go, which may still reach the pictures kept that are shown before
    // m_carriedUntil (the earliest keyframe let go after it).
    bool m_carried = false;
    int64_t m_carriedIndex = -1;
    int64_t m_carriedUntil = INT64_MAX;
    Found m_found; // what the pictures let go showed
};
