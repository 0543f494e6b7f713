#pragma once

#include "DecodeError.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The fields of a reply line before its result is decoded. Used by Envelope; rarely needed directly.
struct EnvelopeFields
{
    qint64 id = 0;
    bool ok = false;
    std::optional<QJsonValue> result; // none when "result" is absent or null
    std::optional<QString> error;

    // Throws DecodeError when the line is not a JSON object, "id" is not an integer, "ok" is not true or
    // false, or "error" is neither a string nor null. Keys go through the reply key rule (ReplyObject).
    static EnvelopeFields read(const QByteArray &line);
    static EnvelopeFields read(const QJsonObject &reply);
};
