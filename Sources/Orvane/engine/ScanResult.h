#pragma once

#include "Item.h"

#include <QJsonValue>
#include <QList>
#include <QString>

// The reply of "scan": one row per source found, in the engine's order, the batch's input type with
// these sources added, and the paths that could not be used. Every field but `skipped` is required
// (an engine that does not send it skipped none); one bad item or skipped entry fails the whole result.
struct ScanResult
{
    // A given path (or a file inside a given folder) that could not be used, and why in one line.
    struct Skipped
    {
        QString path;
        QString reason;

        static Skipped decode(const QJsonValue &value, const QString &path);
        bool operator==(const Skipped &) const = default;
    };

    QList<Item> items;
    QString
        inputType; // "from_sws", "from_eif", "mixed_eif_sws", "mov_only", "to_sws_only", "mixed_error", ...
    bool hasAudio = false;
    bool hasTgaSeq = false;
    QList<Skipped> skipped;

    // Decodes a reply's result; throws DecodeError.
    static ScanResult decode(const QJsonValue &value, const QString &path = QStringLiteral("result"));
};
