// Which pictures given to a reader carry the damage of a picture it passed over, for streams laid out
// picture by picture in decoding order.
#include "clip/InheritedDamage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// One picture in decoding order, shown as picture `index` (its time is its index).
struct Picture
{
    int64_t index;
    char kind; // 'I' keyframe, 'P' referred to, 'b' referred to by none
    bool damaged = false;
};

// A picture comes out: a reader that takes every picture whose index is even asks for it, and is given
// it unless it is damaged.
void comesOut(InheritedDamage &damage, const Picture &p, int64_t number)
{
    damage.cameOut(number, p.index, p.kind == 'I');
    if (p.damaged)
        damage.damaged(number, p.index);
    if (p.index % 2 == 0) {
        damage.asked(p.index);
        if (!p.damaged)
            damage.givenOut(number, p.index);
    }
}

// Sends all the pictures, then lets them come out in the order they are shown.
InheritedDamage::Found follow(const std::vector<Picture> &pictures)
{
    InheritedDamage damage;
    for (size_t n = 0; n < pictures.size(); ++n)
        damage.sent(int64_t(n), pictures[n].index, pictures[n].index, pictures[n].kind != 'b', true);
    std::vector<size_t> shown(pictures.size());
    for (size_t n = 0; n < pictures.size(); ++n)
        shown[n] = n;
    std::sort(shown.begin(), shown.end(), [&](size_t a, size_t b) {
        return pictures[a].index < pictures[b].index;
    });
    for (const size_t n : shown)
        comesOut(damage, pictures[n], int64_t(n));
    return damage.found();
}

// Pictures shown in the order they are decoded, each out before the next is sent; the decoder starts
// afresh before picture `restartBefore`.
InheritedDamage::Found followInOrder(const std::vector<Picture> &pictures, size_t restartBefore = SIZE_MAX)
{
    InheritedDamage damage;
    for (size_t n = 0; n < pictures.size(); ++n) {
        if (n == restartBefore)
            damage.restart();
        damage.sent(int64_t(n), pictures[n].index, pictures[n].index, pictures[n].kind != 'b', true);
        comesOut(damage, pictures[n], int64_t(n));
    }
    return damage.found();
}

// Pictures in decoding order from a text such as "I0 P3 b1 b2 P6* b4 b5": a kind, an index, and "*"
// for a damaged one.
std::vector<Picture> stream(const std::string &text)
{
    std::vector<Picture> pictures;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find(' ', at), text.size());
        const std::string word = text.substr(at, end - at);
        pictures.push_back({std::stoll(word.substr(1)), word[0], word.back() == '*'});
        at = end + 1;
    }
    return pictures;
}

} // namespace

TEST(InheritedDamage, PicturesTakenAfterAPassedOverDamagedPictureCarryItUntilAKeyframeShownBeforeThem)
{
    struct Case
    {
        const char *stream;
        std::set<int64_t> frames; // given out and carrying the damage
        std::set<int64_t> sources;
    };
    const Case cases[] = {
        // A chain of P-pictures: every one after the damaged one, up to the keyframe.
        {"I0 P1 P2 P3* P4 P5 P6 I7 P8", {4, 6}, {3}},
        // The damaged one is the last before a keyframe: nothing taken is decoded from it.
        {"I0 P1 P2 P3* I4 P5 P6", {}, {}},
        // Referred to by none: nothing carries it.
        {"I0 P2 b1 P4 b3* P6 b5 P8", {}, {}},
        // B-pictures decoded after it and shown before it refer to it; those of the next group shown
        // before its keyframe (an open group) may too, and those shown after it do not.
        {"I0 P3* b1 b2 P6 b4 b5 I9 b7 b8 P12 b10 b11", {2, 4, 6, 8}, {3}},
        // A damaged picture that was asked for is refused as itself, and counts here no more.
        {"I0 P1 P2* P3 P4 P5", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stream);
        const InheritedDamage::Found found = follow(stream(c.stream));
        EXPECT_EQ(found.frames, c.frames);
        EXPECT_EQ(found.sources, c.sources);
    }
}

TEST(InheritedDamage, ASeekCutsTheDamageOffAndLongStreamsKeepItUntilTheNextKeyframe)
{
    // Decoding starts afresh before picture 5: the pictures after it carry nothing from before it.
    EXPECT_EQ(followInOrder(stream("I0 P1 P2 P3* P4 P5 P6 P7 P8")).frames, (std::set<int64_t> {4, 6, 8}));
    EXPECT_EQ(followInOrder(stream("I0 P1 P2 P3* P4 P5 P6 P7 P8"), 5).frames, (std::set<int64_t> {4}));

    // Far more pictures than are kept: the damage reaches the last one, and no further than a keyframe.
    std::string text = "I0 P1*";
    for (int index = 2; index < 20000; ++index)
        text += (index == 15000 ? " I" : " P") + std::to_string(index);
    const InheritedDamage::Found found = followInOrder(stream(text));
    ASSERT_FALSE(found.frames.empty());
    EXPECT_EQ(*found.frames.begin(), 2);
    EXPECT_EQ(*found.frames.rbegin(), 14998);
    EXPECT_EQ(found.frames.size(), 14998u / 2);
    EXPECT_EQ(found.sources, (std::set<int64_t> {1}));
}

TEST(InheritedDamage, LeadingPicturesOfAnOpenGroupJustPastWhatIsKeptStillCarryTheDamage)
{
    // A chain of P-pictures from the damaged P1 up to the open keyframe I2049, whose leading pictures
    // B2047 and B2048 are decoded after it and refer to the chain. The oldest pictures are let go while
    // the stream is followed, I2049 among them and its leading pictures not: B2048, shown before I2049,
    // still carries the damage, and nothing shown after I2049 does.
    std::string text = "I0 P1*";
    for (int index = 2; index < 2047; ++index)
        text += " P" + std::to_string(index);
    text += " I2049 P2047 P2048";
    for (int index = 2050; index < 4200; ++index)
        text += " P" + std::to_string(index);
    const InheritedDamage::Found found = followInOrder(stream(text));
    EXPECT_TRUE(found.frames.count(2048));
    EXPECT_EQ(*found.frames.rbegin(), 2048);
    EXPECT_EQ(found.frames.size(), 1024u);
    EXPECT_EQ(found.sources, (std::set<int64_t> {1}));
}
