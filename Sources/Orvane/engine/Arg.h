#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <variant>

class Arg;
// A request's arguments by key; keys are sent exactly as written ("sourceFps", "hasKey").
using ArgMap = QMap<QString, Arg>;
// One row of an `items` argument: a map of texts, written as an object of strings.
using ArgTextMap = QMap<QString, QString>;

// The typed value of one request argument, one of eight cases, turned into JSON when a request is
// written. Build one with the factory of its case. Plain value, any thread.
class Arg
{
public:
    enum class Kind { string, strings, integer, floating, boolean, entries, items, dict };

    static Arg string(const QString &value);
    static Arg strings(const QStringList &values);
    static Arg integer(qint64 value);
    static Arg floating(double value);
    static Arg boolean(bool value);
    // Written as [{"label": "row 1", "value": <first text>}, {"label": "row 2", ...}, ...].
    static Arg entries(const QStringList &values);
    static Arg items(const QList<ArgTextMap> &rows);
    // Nested arguments, converted by the same rules to any depth.
    static Arg dict(const ArgMap &members);

    Kind kind() const;
    QJsonValue toJson() const;
    // An argument map as the request's "args" object.
    static QJsonObject toJson(const ArgMap &args);

private:
    struct Entries
    {
        QStringList values;
    };
    // Held through a pointer because an Arg cannot hold a map of itself directly.
    using Dict = std::shared_ptr<const ArgMap>;
    using Value = std::variant<QString, QStringList, qint64, double, bool, Entries, QList<ArgTextMap>, Dict>;

    explicit Arg(Value value);

    Value m_value;
};
