#pragma once

#include "DecodeError.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>

// The reply of "sequences_in": the TGA sequences in one folder. Every field is required.
struct SequenceInfo
{
    QStringList firsts; // the first frame of each sequence
    QStringList members; // the sequences' other frames, which must not be picked on their own
    qint64 count = 0; // the number of sequences

    // Decodes a reply's result; throws DecodeError.
    static SequenceInfo decode(const QJsonValue &value, const QString &path = QStringLiteral("result"));
};
