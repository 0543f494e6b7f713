#pragma once

#include <QByteArray>
#include <QString>

// The Orientation tag of a JPEG's EXIF block (APP1 "Exif"), read from the file's markers before its
// first scan, without decoding. Stateless; any thread.
class ExifOrientation
{
public:
    // 1 … 8, or 0 when the file holds no readable orientation (none, damaged, or not a JPEG).
    static int ofJpeg(const QString &path);
    // The same from an APP1 segment's body (what follows its length).
    static int ofExif(const QByteArray &body);
};
