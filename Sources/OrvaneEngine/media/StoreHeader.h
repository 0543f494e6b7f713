#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>

// The 512-byte header shared by this engine's SWS and EIF clip files (little-endian):
//
//   0  magic "SWS1" or "EIF1"        48  offset of the first frame (512)
//   4  header size (512)             56  bytes per frame (width × height × 4)
//   6  layout version (1)            64  offset of the sound (interleaved signed 16-bit PCM)
//   8  width, 12 height              72  sound bytes
//  16  frame count                   80  standard name, 32 bytes ASCII, zero-padded
//  20  rate numerator               112  source name, 128 bytes UTF-8, zero-padded
//  24  rate denominator             240  creation time, 32 bytes ISO 8601 UTC, zero-padded
//  28  scan (0 progressive, 1 TFF, 2 BFF)
//  29  pixel layout (1: 8-bit R, G, B, A, straight alpha, top row first)
//  30  key present (0/1)            31  flags: bit 0 auto play, bit 1 loop play
//  32  clip number (1–9999)         36  sound sample rate (0 = no sound)
//  40  sound channels               42  bits per sample
//  44  reserved; 272 … 511 zero
//
// Frames follow the header one after another; the sound (SWS only) follows the frames. Plain value
// type, any thread.
struct StoreHeader
{
    enum class Kind { sws, eif };

    static constexpr int bytes = 512;
    static constexpr int layoutVersion = 1;
    static constexpr int rgbaLayout = 1;
    static constexpr int soundSampleRate = 48000; // the only rate stored (16-bit, 1 or 2 channels)

    Kind kind = Kind::sws;
    int width = 0;
    int height = 0;
    int64_t frames = 0;
    int rateNum = 25;
    int rateDen = 1;
    int scan = 0;
    bool hasKey = false;
    bool autoPlay = false;
    bool loopPlay = false;
    int clipNumber = 0;
    int soundRate = 0; // 0: no sound
    int soundChannels = 0;
    int soundBits = 0;
    int64_t firstFrameOffset = bytes;
    int64_t soundOffset = 0;
    int64_t soundBytes = 0;
    QString standard;
    QString sourceName;
    QDateTime created;

    int64_t frameBytes() const { return int64_t(width) * height * 4; }
    QString kindWord() const { return kind == Kind::sws ? QStringLiteral("sws") : QStringLiteral("eif"); }

    // The header's bytes (always `bytes` long). Names are cut to their fields at a character boundary.
    QByteArray encode() const;
    // Reads a header; anything this engine did not write in this layout throws CommandError
    // "<name> is not an SWS clip this engine can read.".
    static StoreHeader parse(const QByteArray &data, const QString &name);
};
