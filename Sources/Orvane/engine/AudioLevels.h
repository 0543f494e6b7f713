#pragma once

#include "DecodeError.h"

#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// The reply of "player_audio": one list of levels in dBFS per frame of the open clip, one level per
// channel, and optionally the path of a sound file of the clip.
struct AudioLevels
{
    QList<QList<double>> levels;
    std::optional<QString> wav;

    // Decodes a reply's result; throws DecodeError.
    static AudioLevels decode(const QJsonValue &value, const QString &path = QStringLiteral("result"));
};
