#pragma once

#include "DecodeError.h"

#include <QJsonValue>
#include <QString>

// The reply of "estimate": the size one source row will take in an output.
struct SizeEstimate
{
    qint64 bytes = 0;
    qint64 frames = 0; // a frame count the engine returns with the estimate

    // Decodes a reply's result; throws DecodeError.
    static SizeEstimate decode(const QJsonValue &value, const QString &path = QStringLiteral("result"));
};
