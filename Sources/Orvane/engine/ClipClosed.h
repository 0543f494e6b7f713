#pragma once

#include "DecodeError.h"

#include <QJsonValue>
#include <QString>

// The reply of "player_close".
struct ClipClosed
{
    bool closed = false;

    // Decodes a reply's result; throws DecodeError.
    static ClipClosed decode(const QJsonValue &value, const QString &path = QStringLiteral("result"));
};
