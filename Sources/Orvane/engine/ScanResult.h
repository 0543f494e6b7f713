#pragma once

#include "Item.h"

#include <QJsonValue>
#include <QList>
#include <QString>

// The reply of "scan": one row per source found, in the engine's order, and the batch's input type
// with these sources added. Every field is required; one bad item fails the whole result.
struct ScanResult
{
    QList<Item> items;
    QString
        inputType; // "from_sws", "from_eif", "mixed_eif_sws", "mov_only", "to_sws_only", "mixed_error", ...
    bool hasAudio = false;
    bool hasTgaSeq = false;

    // Decodes a reply's result; throws DecodeError.
    static ScanResult decode(const QJsonValue &value, const QString &path = QStringLiteral("result"));
};
