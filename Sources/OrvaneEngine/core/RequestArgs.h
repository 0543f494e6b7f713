#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <optional>

// The "args" object of one request, with typed reads. A missing or mistyped argument throws
// CommandError with "Bad arguments for "<cmd>": <detail>.". Integers accept any whole JSON number;
// doubles accept any number.
class RequestArgs
{
public:
    RequestArgs(const QString &command, const QJsonObject &args);

    const QString &command() const { return m_command; }
    const QJsonObject &object() const { return m_args; }
    bool has(const QString &key) const;

    // Each read takes the first of `keys` that is present (later keys are accepted fallbacks).
    QString string(std::initializer_list<QString> keys) const;
    std::optional<QString> optionalString(const QString &key) const;
    qint64 integer(const QString &key) const;
    double number(const QString &key) const;
    bool boolean(const QString &key) const;
    QStringList strings(std::initializer_list<QString> keys) const;
    QJsonArray array(std::initializer_list<QString> keys) const;

    [[noreturn]] void fail(const QString &detail) const;

    // A JSON number with a whole value in the signed 64-bit range. Integers are taken as written, not
    // through a double, so every value up to 2^63 − 1 is exact.
    static std::optional<qint64> wholeNumber(const QJsonValue &value);

    // Paths in requests are absolute: the engine's working folder means nothing to the application.
    static bool isAbsolutePath(const QString &path);
    // Fails with "Bad arguments" naming `key` unless `path` is absolute.
    void requireAbsolute(const QString &key, const QString &path) const;

private:
    QJsonValue value(std::initializer_list<QString> keys, QString *foundKey) const;

    QString m_command;
    QJsonObject m_args;
};
