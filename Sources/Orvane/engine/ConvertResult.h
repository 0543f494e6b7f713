#pragma once

#include "DecodeError.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

// The reply of "convert". Every field is optional, so an empty object is a valid result.
struct ConvertResult
{
    std::optional<qint64> converted; // rows written
    std::optional<qint64> failed; // rows that failed
    std::optional<bool> cancelled; // true when "cancel" stopped the run
    std::optional<QString> unsupported; // an output the engine does not write yet
    std::optional<QStringList> problems;

    // Decodes a reply's result; throws DecodeError.
    static ConvertResult decode(const QJsonValue &value, const QString &path = QStringLiteral("result"));
};
