/*
 * Maps an Item's kind to and from its wire text and to a display symbol, decodes a scan row from
 * JSON, writes it back, and hashes a row. Lookup by text walks the kinds array and compares each
 * entry with rawValue, so the names live in one switch. decode reads each of the ten keys through
 * ReplyObject in turn and reports an unknown kind as DecodeError at that key's path. toJson writes
 * the same ten keys with the same wire text for the kind.
 */
#include "Item.h"

#include "ReplyObject.h"

#include <array>
#include <cmath>

namespace {

// Every Kind once; kindFromRawValue searches only this array, so a new enumerator must be added
// here as well as to rawValue's switch.
constexpr std::array kinds {
    Item::Kind::sws, Item::Kind::eif, Item::Kind::clip, Item::Kind::still, Item::Kind::sequence};

} // namespace

QString Item::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::sws: return QStringLiteral("sws");
    case Kind::eif: return QStringLiteral("eif");
    case Kind::clip: return QStringLiteral("clip");
    case Kind::still: return QStringLiteral("still");
    case Kind::sequence: return QStringLiteral("sequence");
    }
    // Reached only for a value outside the enumerators, such as a cast integer; the empty text
    // matches no kind.
    return {};
}

std::optional<Item::Kind> Item::kindFromRawValue(const QString &rawValue)
{
    for (Kind kind : kinds) {
        if (Item::rawValue(kind) == rawValue)
            return kind;
    }
    return std::nullopt;
}

QString Item::symbol(Kind kind)
{
    switch (kind) {
    // sws and eif rows share one symbol.
    case Kind::sws:
    case Kind::eif: return QStringLiteral("square.stack.3d.down.right");
    case Kind::clip: return QStringLiteral("film");
    case Kind::still: return QStringLiteral("photo");
    case Kind::sequence: return QStringLiteral("photo.stack");
    }
    return {};
}

std::optional<QString> Item::note() const
{
    if (kind != Kind::sequence)
        return std::nullopt;
    // For a fileCount of 120 this gives "TGA sequence · 120 files".
    return QStringLiteral("TGA sequence \u00b7 %1 files").arg(fileCount);
}

Item Item::decode(const QJsonValue &value, const QString &path)
{
    const ReplyObject object(value, path);
    Item item;
    item.id = object.string("id");
    const QString kind = object.string("kind");
    const auto parsed = kindFromRawValue(kind);
    // The error names the kind key's own path within `path` and lists the five accepted texts.
    if (!parsed)
        throw DecodeError(DecodeError::Kind::unknownValue,
                          object.path("kind"),
                          QStringLiteral("one of sws, eif, clip, still, sequence"));
    item.kind = *parsed;
    item.name = object.string("name");
    item.path = object.string("path");
    item.detail = object.string("detail");
    item.frames = object.integer("frames");
    item.fps = object.number("fps");
    item.fileCount = object.integer("fileCount");
    item.duration = object.string("duration");
    item.hasAudio = object.boolean("hasAudio");
    return item;
}

// Hashes the same ten fields that operator== compares, so equal rows hash equally; the kind goes
// through the qHash(Item::Kind) overload.
size_t qHash(const Item &item, size_t seed)
{
    return qHashMulti(seed,
                      item.id,
                      item.kind,
                      item.name,
                      item.path,
                      item.detail,
                      item.frames,
                      item.fps,
                      item.fileCount,
                      item.duration,
                      item.hasAudio);
}

QJsonObject Item::toJson() const
{
    // A NaN or infinite fps is written as 0 because JSON has no text for those values.
    return QJsonObject {{QStringLiteral("id"), id},
                        {QStringLiteral("kind"), rawValue(kind)},
                        {QStringLiteral("name"), name},
                        {QStringLiteral("path"), path},
                        {QStringLiteral("detail"), detail},
                        {QStringLiteral("frames"), frames},
                        {QStringLiteral("fps"), std::isfinite(fps) ? fps : 0.0},
                        {QStringLiteral("fileCount"), fileCount},
                        {QStringLiteral("duration"), duration},
                        {QStringLiteral("hasAudio"), hasAudio}};
}
