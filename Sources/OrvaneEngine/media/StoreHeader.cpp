/*
 * Turns a StoreHeader into its fixed-size little-endian byte block and back. encode starts from a
 * zero-filled buffer of StoreHeader::bytes, writes each numeric field at its fixed offset, derives
 * the frame size from the picture size, and cuts the three text fields to their slots. parse
 * throws one CommandError for any block whose magic, size, version, pixel layout, picture size,
 * rate, scan, frame offset, frame size or sound format differs from what encode can produce, so
 * callers can size buffers from the numbers it returns.
 */
#include "StoreHeader.h"

#include "core/CommandError.h"

#include <QtEndian>

#include <cstring>

namespace {

// Byte offset and length of each zero-padded text field; together they end at 272, where the
// header's zero tail begins.
constexpr int standardField = 80, standardBytes = 32;
constexpr int sourceField = 112, sourceBytes = 128;
constexpr int createdField = 240, createdBytes = 32;

template<typename T>
void put(QByteArray &out, int offset, T value)
{
    qToLittleEndian<T>(value, out.data() + offset);
}

template<typename T>
T get(const QByteArray &in, int offset)
{
    return qFromLittleEndian<T>(in.constData() + offset);
}

// UTF-8 of text cut to at most `room` bytes without splitting a character.
QByteArray cutUtf8(const QString &text, int room)
{
    QByteArray utf8 = text.toUtf8();
    if (utf8.size() <= room)
        return utf8;
    int end = room;
    // Steps back over UTF-8 continuation bytes (10xxxxxx) so the cut falls before a character's
    // lead byte: for "aé", bytes 61 C3 A9, with room 2, utf8[2] is a continuation byte, end
    // becomes 1 and only "a" is kept.
    while (end > 0 && (uchar(utf8[end]) & 0xC0) == 0x80)
        --end;
    return utf8.left(end);
}

void putText(QByteArray &out, int offset, int room, const QByteArray &bytes)
{
    // Writes no terminator: the buffer is already zero, so a shorter text ends padded, and a text
    // that fills its field exactly has no zero, which getText allows for.
    std::memcpy(out.data() + offset, bytes.constData(), size_t(std::min<qsizetype>(bytes.size(), room)));
}

QByteArray getText(const QByteArray &in, int offset, int room)
{
    const QByteArray field = in.mid(offset, room);
    const qsizetype zero = field.indexOf('\0');
    return zero < 0 ? field : field.left(zero);
}

[[noreturn]] void unreadable(const QString &name)
{
    throw CommandError(QStringLiteral("%1 is not an SWS clip this engine can read.").arg(name));
}

} // namespace

QByteArray StoreHeader::encode() const
{
    QByteArray out(bytes, '\0');
    // Only two kinds exist, so anything not SWS gets the EIF magic.
    std::memcpy(out.data(), kind == Kind::sws ? "SWS1" : "EIF1", 4);
    put<uint16_t>(out, 4, bytes);
    put<uint16_t>(out, 6, layoutVersion);
    put<uint32_t>(out, 8, uint32_t(width));
    put<uint32_t>(out, 12, uint32_t(height));
    put<uint32_t>(out, 16, uint32_t(frames));
    put<uint32_t>(out, 20, uint32_t(rateNum));
    put<uint32_t>(out, 24, uint32_t(rateDen));
    out[28] = char(scan);
    out[29] = char(rgbaLayout);
    out[30] = char(hasKey ? 1 : 0);
    // Both play flags share byte 31: auto play is bit 0, loop play bit 1, so both set gives 3.
    out[31] = char((autoPlay ? 1 : 0) | (loopPlay ? 2 : 0));
    put<uint32_t>(out, 32, uint32_t(clipNumber));
    put<uint32_t>(out, 36, uint32_t(soundRate));
    put<uint16_t>(out, 40, uint16_t(soundChannels));
    put<uint16_t>(out, 42, uint16_t(soundBits));
    put<uint64_t>(out, 48, uint64_t(firstFrameOffset));
    // Derived, not stored: 1920 × 1080 × 4 = 8,294,400, and parse rejects a file whose value here
    // differs.
    put<uint64_t>(out, 56, uint64_t(frameBytes()));
    put<uint64_t>(out, 64, uint64_t(soundOffset));
    put<uint64_t>(out, 72, uint64_t(soundBytes));
    putText(out, standardField, standardBytes, cutUtf8(standard, standardBytes));
    putText(out, sourceField, sourceBytes, cutUtf8(sourceName, sourceBytes));
    // A header without a creation time gets the current UTC time, so two encodes of it can differ.
    const QDateTime when = created.isValid() ? created : QDateTime::currentDateTimeUtc();
    putText(out, createdField, createdBytes, when.toUTC().toString(Qt::ISODate).toLatin1());
    return out;
}

StoreHeader StoreHeader::parse(const QByteArray &data, const QString &name)
{
    // The length check comes first so every fixed-offset read below stays inside data.
    if (data.size() < bytes)
        unreadable(name);
    StoreHeader h;
    if (data.startsWith("SWS1"))
        h.kind = Kind::sws;
    else if (data.startsWith("EIF1"))
        h.kind = Kind::eif;
    else
        unreadable(name);
    if (get<uint16_t>(data, 4) != bytes || get<uint16_t>(data, 6) != layoutVersion
        || uchar(data[29]) != rgbaLayout)
        unreadable(name);
    const uint32_t width = get<uint32_t>(data, 8), height = get<uint32_t>(data, 12);
    const uint32_t rateNum = get<uint32_t>(data, 20), rateDen = get<uint32_t>(data, 24);
    // Sizes beyond any picture a desk holds are refused before anything is allocated for them.
    if (width == 0 || height == 0 || width > 16384 || height > 16384)
        unreadable(name);
    // Zero parts are refused so the rate is a real fraction.
    if (rateNum == 0 || rateDen == 0 || rateNum > 1000000 || rateDen > 1000000)
        unreadable(name);
    // The 16384 bound keeps these int conversions exact and frameBytes at most 16384 × 16384 × 4,
    // 1 GiB.
    h.width = int(width);
    h.height = int(height);
    h.frames = get<uint32_t>(data, 16);
    h.rateNum = int(rateNum);
    h.rateDen = int(rateDen);
    h.scan = uchar(data[28]);
    if (h.scan > 2)
        unreadable(name);
    h.hasKey = data[30] != 0;
    h.autoPlay = (uchar(data[31]) & 1) != 0;
    h.loopPlay = (uchar(data[31]) & 2) != 0;
    h.clipNumber = int(get<uint32_t>(data, 32));
    h.soundRate = int(get<uint32_t>(data, 36));
    h.soundChannels = get<uint16_t>(data, 40);
    h.soundBits = get<uint16_t>(data, 42);
    h.firstFrameOffset = int64_t(get<uint64_t>(data, 48));
    h.soundOffset = int64_t(get<uint64_t>(data, 64));
    h.soundBytes = int64_t(get<uint64_t>(data, 72));
    // The first frame may not overlap the header, and the stored frame size must equal width ×
    // height × 4.
    if (h.firstFrameOffset < bytes || get<uint64_t>(data, 56) != uint64_t(h.frameBytes()))
        unreadable(name);
    // A header with rate 0 is not checked further; one with sound must be 48 kHz, 16-bit, mono or
    // stereo.
    if (h.soundRate != 0
        && (h.soundRate != soundSampleRate || h.soundBits != 16 || h.soundChannels < 1
            || h.soundChannels > 2))
        unreadable(name);
    // Stored values above 2^63 turn negative in the int64_t casts and are refused here.
    if (h.soundOffset < 0 || h.soundBytes < 0)
        unreadable(name);
    h.standard = QString::fromLatin1(getText(data, standardField, standardBytes));
    h.sourceName = QString::fromUtf8(getText(data, sourceField, sourceBytes));
    h.created
        = QDateTime::fromString(QString::fromLatin1(getText(data, createdField, createdBytes)), Qt::ISODate);
    return h;
}
