#pragma once

#include <QString>

// Small clips and stills made in the test with libavcodec's encoders, so that every picture says which
// frame it is: frame k is a flat grey of luma 20 + 7k (and alpha 250 − 7k where there is alpha).
struct ClipSpec
{
    const char *codec = "prores_ks";
    int pixelFormat = -1; // AVPixelFormat; -1: the codec's first
    int frames = 30;
    int width = 64;
    int height = 48;
    int gop = 1; // keyframe distance
    int bFrames = 0; // reordered frames
    int audioChannels = 0; // 16-bit PCM at 44.1 kHz; channel c holds the constant 1000 × (c + 1) × (−1)^c
    bool headerFirst = false; // index at the front of the file (so a cut file keeps its index)
};

// Writes a MOV; returns false when the encoder is missing on this system.
bool writeClip(const QString &path, const ClipSpec &spec);
// Writes one picture with an image encoder ("png" with RGBA, "mjpeg" with full-range YUV).
bool writeImage(const QString &path, const char *codec, int width, int height);
