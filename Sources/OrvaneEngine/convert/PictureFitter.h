#pragma once

#include <cstdint>
#include <memory>

class KeyedScaler;
struct SwsContext;

// Puts source pictures (8-bit R, G, B, A) into an output picture of a fixed size: scaled to fit keeping
// the shape the source is shown at, centred, with bars that are transparent (A = 0) for keyed output
// and opaque black otherwise. The output's pixels are square (every output standard's are); a source's
// pixels are `pixelAspect` as wide as they are high as shown, so its picture is fitted as one
// srcWidth × pixelAspect wide, scaled across pixelAspect times as much as down (at its own number of
// lines, only across: each line stays its own). Interlaced output is built field by field, so the two
// fields never blend: a woven source keeps each field's lines to that field, and a woven output takes
// each field from its own picture.
// Keyed pictures (`keyed`: the output keeps the key) are resampled with their colours weighted by the
// key at full precision (KeyedScaler), so transparent pixels do not darken the edges and a thinly
// keyed fill keeps its colour; other pictures go through the scaler as they are.
// One object per thread (it keeps its scaler contexts).
class PictureFitter
{
public:
    // `unscaled`: the source keeps its own size and pixels (whatever their shape), placed as a fitted
    // one is, and is never resampled: for an output of the source's size whose odd sides were padded.
    PictureFitter(int srcWidth,
                  int srcHeight,
                  int dstWidth,
                  int dstHeight,
                  bool keyedBars,
                  bool fieldwise,
                  bool keyed,
                  bool unscaled = false,
                  double pixelAspect = 1.0);
    ~PictureFitter();
    PictureFitter(const PictureFitter &) = delete;
    PictureFitter &operator=(const PictureFitter &) = delete;

    // True when output pictures are the source pictures unchanged (same size, progressive, and square
    // pixels unless unscaled).
    bool passesThrough() const { return m_passThrough; }
    // True when pictures are resampled (not only copied into place).
    bool scales() const { return m_srcW != m_fitW || m_srcH != m_fitH; }

    // Progressive output (or a source whose frames already hold both fields): the whole picture.
    void fit(const uint8_t *src, int64_t srcStride, uint8_t *dst, int64_t dstStride);
    // Interlaced output woven from two progressive pictures: `first` gives the first field in time,
    // which is the top field unless `bottomFirst`.
    void weave(const uint8_t *first,
               const uint8_t *second,
               int64_t srcStride,
               bool bottomFirst,
               uint8_t *dst,
               int64_t dstStride);

private:
    void fillBars(uint8_t *dst, int64_t dstStride) const;
    // Scales the source lines of one parity onto the output lines of the same parity.
    void scaleField(const uint8_t *src, int64_t srcStride, int parity, uint8_t *dst, int64_t dstStride);
    // Scales a whole progressive picture onto the output lines of one parity (same size: its own lines).
    void
    scaleFrameToField(const uint8_t *src, int64_t srcStride, int parity, uint8_t *dst, int64_t dstStride);
    void scaleWhole(const uint8_t *src, int64_t srcStride, uint8_t *dst, int64_t dstStride);
    // Resamples srcW × srcH onto m_fitW × dstH with the scaler in `plain` or, for keyed pictures,
    // the one in `keyed`, made on first use.
    void resample(SwsContext *&plain,
                  std::unique_ptr<KeyedScaler> &keyed,
                  int srcH,
                  int dstH,
                  const uint8_t *src,
                  int64_t srcStride,
                  uint8_t *dst,
                  int64_t dstStride);

    int m_srcW, m_srcH, m_dstW, m_dstH;
    int m_fitX = 0, m_fitY = 0, m_fitW = 0, m_fitH = 0;
    bool m_keyedBars;
    bool m_fieldwise;
    bool m_keyed;
    bool m_passThrough = false;
    SwsContext *m_whole = nullptr;
    SwsContext *m_field = nullptr;
    SwsContext *m_frameToField = nullptr;
    std::unique_ptr<KeyedScaler> m_keyedWhole;
    std::unique_ptr<KeyedScaler> m_keyedField;
    std::unique_ptr<KeyedScaler> m_keyedFrameToField;
};
