/*
 * Wraps a variant with eight alternatives whose order matches Kind. Each factory constructs its
 * alternative in place, and toJson switches on the variant's index. Nested dicts are held through
 * a shared pointer to a const map and converted recursively by the static toJson.
 */
#include "Arg.h"

#include <QJsonArray>

Arg::Arg(Value value)
    : m_value(std::move(value))
{ }

Arg Arg::string(const QString &value)
{
    // in_place_type picks the alternative explicitly, so an argument cannot be converted into a
    // different case.
    return Arg(Value(std::in_place_type<QString>, value));
}

Arg Arg::strings(const QStringList &values)
{
    return Arg(Value(std::in_place_type<QStringList>, values));
}

Arg Arg::integer(qint64 value)
{
    return Arg(Value(std::in_place_type<qint64>, value));
}

Arg Arg::floating(double value)
{
    return Arg(Value(std::in_place_type<double>, value));
}

Arg Arg::boolean(bool value)
{
    return Arg(Value(std::in_place_type<bool>, value));
}

Arg Arg::entries(const QStringList &values)
{
    return Arg(Value(std::in_place_type<Entries>, Entries {values}));
}

Arg Arg::items(const QList<ArgTextMap> &rows)
{
    return Arg(Value(std::in_place_type<QList<ArgTextMap>>, rows));
}

Arg Arg::dict(const ArgMap &members)
{
    return Arg(Value(std::in_place_type<Dict>, std::make_shared<const ArgMap>(members)));
}

Arg::Kind Arg::kind() const
{
    // Correct only while Kind's order matches the order of the variant's alternatives.
    return Kind(m_value.index());
}

QJsonValue Arg::toJson() const
{
    switch (kind()) {
    case Kind::string: return std::get<QString>(m_value);
    case Kind::strings: return QJsonArray::fromStringList(std::get<QStringList>(m_value));
    case Kind::integer: return std::get<qint64>(m_value);
    case Kind::floating: return std::get<double>(m_value);
    case Kind::boolean: return std::get<bool>(m_value);
    // Labels count from 1: ["a","b"] becomes [{"label":"row 1","value":"a"},{"label":"row
    // 2","value":"b"}].
    case Kind::entries: {
        QJsonArray array;
        const QStringList &values = std::get<Entries>(m_value).values;
        for (qsizetype i = 0; i < values.size(); ++i)
            array.append(QJsonObject {{QStringLiteral("label"), QStringLiteral("row %1").arg(i + 1)},
                                      {QStringLiteral("value"), values[i]}});
        return array;
    }
    case Kind::items: {
        QJsonArray array;
        // Each row becomes an object of string members with the row's keys as given.
        for (const ArgTextMap &row : std::get<QList<ArgTextMap>>(m_value)) {
            QJsonObject object;
            for (auto it = row.begin(); it != row.end(); ++it)
                object.insert(it.key(), it.value());
            array.append(object);
        }
        return array;
    }
    case Kind::dict: return toJson(*std::get<Dict>(m_value));
    }
    // If the switch falls through, a default (null) JSON value is returned.
    return {};
}

// Keys are copied unchanged, and each value is converted by its own kind.
QJsonObject Arg::toJson(const ArgMap &args)
{
    QJsonObject object;
    for (auto it = args.begin(); it != args.end(); ++it)
        object.insert(it.key(), it.value().toJson());
    return object;
}
