#pragma once

#include "EnvelopeFields.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// One reply line of the engine, {"id", "ok", "result", "error"}, with its result decoded as Record (any
// reply record: its static decode(value, path) gives the record or throws DecodeError).
//
// The whole envelope is decoded before "ok" is looked at, so a present "result" that does not match
// Record throws its DecodeError even when "ok" is false. A reply succeeds when "ok" is true and it
// carries a result; otherwise failureMessage() is the text of the request's failure.
//
// Typical use by the engine client, for the line that answered a request:
//     const auto reply = Envelope<Pong>::decode(line);            // may throw DecodeError
//     if (!reply.succeeded())
//         throw <the client's "failed" error>(reply.failureMessage());
//     return *reply.result;
template<typename Record>
struct Envelope
{
    qint64 id = 0;
    bool ok = false;
    std::optional<Record> result;
    std::optional<QString> error;

    static Envelope decode(const QByteArray &line) { return from(EnvelopeFields::read(line)); }
    static Envelope decode(const QJsonObject &reply) { return from(EnvelopeFields::read(reply)); }

    bool succeeded() const { return ok && result.has_value(); }
    // The engine's "error" text, or "the engine gave no reason" when the reply has none.
    QString failureMessage() const { return error.value_or(QStringLiteral("the engine gave no reason")); }

private:
    static Envelope from(const EnvelopeFields &fields)
    {
        Envelope envelope;
        envelope.id = fields.id;
        envelope.ok = fields.ok;
        envelope.error = fields.error;
        if (fields.result)
            envelope.result = Record::decode(*fields.result, QStringLiteral("result"));
        return envelope;
    }
};
