#pragma once

#include "DecodeError.h"

#include <QJsonValue>
#include <QString>

// The reply of "player_frame": frame `index` now fills slot `slot` of the frame buffer.
struct FrameSlot
{
    qint64 index = 0;
    qint64 slot = 0;

    // Decodes a reply's result; throws DecodeError.
    static FrameSlot decode(const QJsonValue &value, const QString &path = QStringLiteral("result"));
};
