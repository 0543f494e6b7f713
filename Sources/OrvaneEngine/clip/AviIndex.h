#pragma once

#include <QString>

// What an AVI's top-level chunks say of its index: whether it has one (an idx1 chunk after its
// pictures, or an OpenDML index in its headers), and whether its first RIFF chunk runs past the end of
// the file (it lost its end: the pictures of an OpenDML file's later RIFF chunks are listed in its
// index, and are found past the end there).
struct AviIndex
{
    bool listed = false;
    bool cutShort = false;

    // Both false for a file that is no AVI or cannot be read.
    static AviIndex of(const QString &path);
};
