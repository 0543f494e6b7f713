#pragma once

#include "DecodeError.h"

#include <QHashFunctions>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// One source row as the engine's "scan" found it. A row is identified by `id` (the key of all per-row
// state), but two rows are equal only when all ten fields are equal, and they hash over all ten, so a
// changed row is noticed. Every field is required in the reply. Plain value, any thread.
struct Item
{
    // What the source is. The raw value is the wire text, which the convert job sends back.
    enum class Kind { sws, eif, clip, still, sequence };

    QString id;
    Kind kind = Kind::clip;
    QString name;
    QString path;
    QString detail;
    qint64 frames = 0;
    double fps = 0;
    qint64 fileCount = 0;
    QString duration;
    bool hasAudio = false;

    static QString rawValue(Kind kind);
    // Exactly one of "sws", "eif", "clip", "still", "sequence" (case-sensitive, untrimmed) gives a kind.
    static std::optional<Kind> kindFromRawValue(const QString &rawValue);
    // The symbol image shown for a row of this kind.
    static QString symbol(Kind kind);

    // "TGA sequence · <fileCount> files" for a sequence row; none for every other kind.
    std::optional<QString> note() const;

    // Decodes one element of a "scan" result's items; throws DecodeError.
    static Item decode(const QJsonValue &value, const QString &path);
    // The wire form the engine's "scan" sends, every key camelCase (a rate that is not a number is 0).
    QJsonObject toJson() const;

    friend bool operator==(const Item &, const Item &) = default;
};

size_t qHash(const Item &item, size_t seed = 0);

inline size_t qHash(Item::Kind kind, size_t seed = 0)
{
    return ::qHash(int(kind), seed);
}
