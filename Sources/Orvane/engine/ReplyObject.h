#pragma once

#include "DecodeError.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One JSON object of an engine reply, read strictly by field name. Every key is first converted from
// snake_case to camelCase (camelCaseKey), so "engine_version" and "engineVersion" both fill the field
// engineVersion. Reads are strict: a required field must be present, not null and of its type; an optional
// field may be absent or null but fails like a required one when it holds another type; an integer must be
// a whole number within 64 bits; one bad array element fails the whole array. Every failure is a
// DecodeError naming the field's path. Members that no field asks for are ignored.
//
// The record decoders are built on this class; a plain value, usable from any thread.
class ReplyObject
{
public:
    // `path` names the object in errors ("result", "result.items[2]"). Throws unless `value` is an object.
    ReplyObject(const QJsonValue &value, const QString &path);

    // The reply key rule: a key of words joined by "_" becomes the first word in lower case followed by
    // each further word capitalised ("sws_header_bytes" -> "swsHeaderBytes"); runs of "_" count as one
    // separator, and "_" before the first or after the last word is kept. A key without an inner "_"
    // stays exactly as it is ("engineVersion", "pong").
    static QString camelCaseKey(const QString &key);

    QString path(const char *field) const;
    // The member for `field`, or none when it is absent or null.
    std::optional<QJsonValue> member(const char *field) const;

    QString string(const char *field) const;
    std::optional<QString> optionalString(const char *field) const;
    qint64 integer(const char *field) const;
    std::optional<qint64> optionalInteger(const char *field) const;
    double number(const char *field) const;
    bool boolean(const char *field) const;
    std::optional<bool> optionalBoolean(const char *field) const;
    QStringList strings(const char *field) const;
    std::optional<QStringList> optionalStrings(const char *field) const;

    // A required array whose elements `decode(value, path)` turns into T.
    template<typename T, typename Decode>
    QList<T> array(const char *field, Decode decode) const
    {
        return asArray<T>(required(field), path(field), decode);
    }

    // Strict conversions of one value; `path` names it in the error.
    static QString asString(const QJsonValue &value, const QString &path);
    static qint64 asInteger(const QJsonValue &value, const QString &path);
    static double asNumber(const QJsonValue &value, const QString &path);
    static bool asBoolean(const QJsonValue &value, const QString &path);
    static QStringList asStrings(const QJsonValue &value, const QString &path);

    template<typename T, typename Decode>
    static QList<T> asArray(const QJsonValue &value, const QString &path, Decode decode)
    {
        if (!value.isArray())
            throw DecodeError(DecodeError::Kind::wrongType, path, QStringLiteral("an array"));
        const QJsonArray array = value.toArray();
        QList<T> result;
        result.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i)
            result.append(decode(array.at(i), QStringLiteral("%1[%2]").arg(path).arg(i)));
        return result;
    }

    // A whole JSON number within the signed 64-bit range, or none (for values that are read leniently).
    static std::optional<qint64> wholeNumber(const QJsonValue &value);

private:
    QJsonValue required(const char *field) const;

    QString m_path;
    QHash<QString, QJsonValue> m_members;
};
