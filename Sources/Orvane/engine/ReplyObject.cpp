/*
 * Reads one JSON object of an engine reply. The constructor normalises each key with camelCaseKey
 * into a hash. The typed getters look a field up by its camelCase name, treat absent and null
 * alike, and pass the value to a strict static converter that throws a DecodeError naming the
 * field's path. Required getters throw when the field is missing; optional ones return none
 * instead but still throw on a wrong type. Arrays are decoded element by element, with the index
 * appended to the path.
 */
#include "ReplyObject.h"

#include <QJsonObject>

ReplyObject::ReplyObject(const QJsonValue &value, const QString &path)
    : m_path(path)
{
    if (!value.isObject())
        throw DecodeError(DecodeError::Kind::wrongType, path, QStringLiteral("an object"));
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = camelCaseKey(it.key());
        // A key already written in camelCase wins over a snake_case twin that converts to it.
        if (key == it.key() || !m_members.contains(key))
            m_members.insert(key, it.value());
    }
}

QString ReplyObject::camelCaseKey(const QString &key)
{
    // Leading and trailing underscores are measured and kept while only the middle is split:
    // "_sws__header_" gives the middle "sws__header", the words sws and header, and the result
    // "_swsHeader_".
    qsizetype first = 0;
    while (first < key.size() && key[first] == u'_')
        ++first;
    // A key made only of underscores, or an empty key, stays as it is.
    if (first == key.size())
        return key;
    qsizetype last = key.size() - 1;
    while (last > first && key[last] == u'_')
        --last;
    const QString middle = key.mid(first, last - first + 1);
    const QStringList words = middle.split(u'_', Qt::SkipEmptyParts);
    // One word means no inner separator, so the key keeps its own case: "Pong" stays "Pong" rather
    // than becoming "pong".
    if (words.size() == 1)
        return key;
    // The first word is lower-cased whole, so "SWS_Header" becomes "swsHeader".
    QString joined = words.first().toLower();
    for (qsizetype i = 1; i < words.size(); ++i) {
        const QString &word = words[i];
        // The first scalar may be a surrogate pair; it is capitalised as a whole.
        const qsizetype head = word[0].isHighSurrogate() && word.size() > 1 ? 2 : 1;
        joined += word.left(head).toUpper() + word.mid(head).toLower();
    }
    return key.left(first) + joined + key.mid(last + 1);
}

QString ReplyObject::path(const char *field) const
{
    // With an empty object path the field name stands alone: "pong" rather than ".pong".
    return m_path.isEmpty() ? QString::fromLatin1(field) : m_path + u'.' + QLatin1String(field);
}

std::optional<QJsonValue> ReplyObject::member(const char *field) const
{
    const auto it = m_members.constFind(QString::fromLatin1(field));
    // Null counts as absent, so an optional field given as null reads as none and a required one
    // fails as missing.
    if (it == m_members.constEnd() || it->isNull() || it->isUndefined())
        return std::nullopt;
    return *it;
}

QJsonValue ReplyObject::required(const char *field) const
{
    const auto value = member(field);
    if (!value)
        throw DecodeError(DecodeError::Kind::missing, path(field));
    return *value;
}

QString ReplyObject::string(const char *field) const
{
    return asString(required(field), path(field));
}

std::optional<QString> ReplyObject::optionalString(const char *field) const
{
    const auto value = member(field);
    return value ? std::optional(asString(*value, path(field))) : std::nullopt;
}

qint64 ReplyObject::integer(const char *field) const
{
    return asInteger(required(field), path(field));
}

std::optional<qint64> ReplyObject::optionalInteger(const char *field) const
{
    const auto value = member(field);
    return value ? std::optional(asInteger(*value, path(field))) : std::nullopt;
}

double ReplyObject::number(const char *field) const
{
    return asNumber(required(field), path(field));
}

bool ReplyObject::boolean(const char *field) const
{
    return asBoolean(required(field), path(field));
}

std::optional<bool> ReplyObject::optionalBoolean(const char *field) const
{
    const auto value = member(field);
    return value ? std::optional(asBoolean(*value, path(field))) : std::nullopt;
}

QStringList ReplyObject::strings(const char *field) const
{
    return asStrings(required(field), path(field));
}

std::optional<QStringList> ReplyObject::optionalStrings(const char *field) const
{
    const auto value = member(field);
    return value ? std::optional(asStrings(*value, path(field))) : std::nullopt;
}

QString ReplyObject::asString(const QJsonValue &value, const QString &path)
{
    if (!value.isString())
        throw DecodeError(DecodeError::Kind::wrongType, path, QStringLiteral("a string"));
    return value.toString();
}

std::optional<qint64> ReplyObject::wholeNumber(const QJsonValue &value)
{
    // Strings and booleans are never integers, even "3" or true.
    if (!value.isDouble())
        return std::nullopt;
    // toInteger gives its default for fractions and for values beyond 64 bits; two defaults tell a
    // refused value from one that happens to equal a default.
    const qint64 a = value.toInteger(0);
    const qint64 b = value.toInteger(1);
    // E.g. 2.5 gives 0 and then 1, so it is refused; 0 gives 0 both times and is accepted.
    if (a != b)
        return std::nullopt;
    return a;
}

qint64 ReplyObject::asInteger(const QJsonValue &value, const QString &path)
{
    const auto whole = wholeNumber(value);
    if (!whole)
        throw DecodeError(DecodeError::Kind::wrongType, path, QStringLiteral("an integer"));
    return *whole;
}

double ReplyObject::asNumber(const QJsonValue &value, const QString &path)
{
    if (!value.isDouble())
        throw DecodeError(DecodeError::Kind::wrongType, path, QStringLiteral("a number"));
    return value.toDouble();
}

bool ReplyObject::asBoolean(const QJsonValue &value, const QString &path)
{
    if (!value.isBool())
        throw DecodeError(DecodeError::Kind::wrongType, path, QStringLiteral("true or false"));
    return value.toBool();
}

QStringList ReplyObject::asStrings(const QJsonValue &value, const QString &path)
{
    // Any non-string element aborts the whole list with a path such as "result.videoStandards[1]".
    return asArray<QString>(value, path, &ReplyObject::asString);
}
