#pragma once

#include "DecodeError.h"

#include <QJsonValue>
#include <QString>

// The reply of "ping".
struct Pong
{
    bool pong = false;

    // Decodes a reply's result; throws DecodeError.
    static Pong decode(const QJsonValue &value, const QString &path = QStringLiteral("result"));
};
