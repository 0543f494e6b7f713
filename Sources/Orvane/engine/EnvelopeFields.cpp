/*
 * Turns one reply line into envelope fields. Bytes that fail to parse, or that parse to something
 * other than a JSON object, throw DecodeError notJson. Otherwise the object's keys are read
 * through ReplyObject with an empty path.
 */
#include "EnvelopeFields.h"

#include "ReplyObject.h"

#include <QJsonDocument>
#include <QJsonParseError>

EnvelopeFields EnvelopeFields::read(const QByteArray &line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw DecodeError(DecodeError::Kind::notJson, QString(), QStringLiteral("a JSON object"));
    return read(document.object());
}

EnvelopeFields EnvelopeFields::read(const QJsonObject &reply)
{
    const ReplyObject object(reply, QString());
    EnvelopeFields fields;
    fields.id = object.integer("id");
    fields.ok = object.boolean("ok");
    fields.error = object.optionalString("error");
    // Kept as raw JSON so that Envelope can decode it with the record type after the whole reply
    // is read.
    fields.result = object.member("result");
    return fields;
}
