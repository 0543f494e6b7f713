#pragma once

#include "media/FileIo.h"

#include <QString>

#include <cstdint>

// Writes one uncompressed TGA file a band of rows at a time, in any order of bands, from pixels already
// in the file's order (B, G, R, A for keyed frames, B, G, R packed for plain ones; rows top first
// within a band): the same file as TgaWriter makes. The header goes out on creation, each band at its
// own place (a plain file stores its rows bottom row first), the footer with finish(). Failures throw
// CommandError naming the file. One object is used by one thread.
class TgaBandWriter
{
public:
    // Makes the file `name` new in the folder open as `dirFd` (see FileIo::createIn).
    TgaBandWriter(int dirFd, const QString &name, int width, int height, bool keyed);

    // Rows y0 … y0 + rows − 1 of the picture, packed.
    void writeRows(int y0, int rows, const uint8_t *pixels);
    // Writes the footer and closes the file.
    void finish();

private:
    FileIo m_file;
    int m_width;
    int m_height;
    bool m_keyed;
};
