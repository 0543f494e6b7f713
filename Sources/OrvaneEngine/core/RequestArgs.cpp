/*
 * Reads typed values from one request's args object and turns every absent or mistyped value into
 * a CommandError through fail, whose message names the command. The reads that take a key list go
 * through value, which picks the first key present; integer, number and boolean pass a single key.
 * Only optionalString returns nothing for an absent key instead of failing.
 */
#include "RequestArgs.h"

#include "CommandError.h"

#include <cmath>

RequestArgs::RequestArgs(const QString &command, const QJsonObject &args)
    : m_command(command)
    , m_args(args)
{ }

bool RequestArgs::has(const QString &key) const
{
    const QJsonValue value = m_args.value(key);
    // A key holding JSON null counts as absent, so {"x": null} fails as missing rather than as the
    // wrong type.
    return !value.isUndefined() && !value.isNull();
}

void RequestArgs::fail(const QString &detail) const
{
    throw CommandError(QStringLiteral("Bad arguments for \"%1\": %2.").arg(m_command, detail));
}

QJsonValue RequestArgs::value(std::initializer_list<QString> keys, QString *foundKey) const
{
    for (const QString &key : keys) {
        if (has(key)) {
            *foundKey = key;
            return m_args.value(key);
        }
    }
    // With no key present the message names only the first key: for {"path", "file"} it reports
    // that "path" is missing. fail never returns, so no value is needed after it.
    fail(QStringLiteral("\"%1\" is missing").arg(*keys.begin()));
}

QString RequestArgs::string(std::initializer_list<QString> keys) const
{
    QString key;
    const QJsonValue v = value(keys, &key);
    // The message names the key actually found, which may be a fallback.
    if (!v.isString())
        fail(QStringLiteral("\"%1\" must be a string").arg(key));
    return v.toString();
}

std::optional<QString> RequestArgs::optionalString(const QString &key) const
{
    if (!has(key))
        return std::nullopt;
    const QJsonValue v = m_args.value(key);
    if (!v.isString())
        fail(QStringLiteral("\"%1\" must be a string").arg(key));
    return v.toString();
}

std::optional<qint64> RequestArgs::wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // toInteger gives its fallback for anything that is not a whole 64-bit number: two different
    // fallbacks tell that case apart from a real value.
    const qint64 first = value.toInteger(0);
    // For 2.5 the two calls give 0 and -1, which differ, so it is rejected; a real 0 gives 0 both
    // times and is kept.
    if (first != value.toInteger(-1))
        return std::nullopt;
    return first;
}

bool RequestArgs::isAbsolutePath(const QString &path)
{
    // Only a leading slash counts: "~/a" and "a/b" are both rejected.
    return path.startsWith(u'/');
}

void RequestArgs::requireAbsolute(const QString &key, const QString &path) const
{
    if (!isAbsolutePath(path))
        fail(QStringLiteral("\"%1\" must be an absolute path, not \"%2\"").arg(key, path));
}

qint64 RequestArgs::integer(const QString &key) const
{
    QString found;
    const std::optional<qint64> whole = wholeNumber(value({key}, &found));
    if (!whole)
        fail(QStringLiteral("\"%1\" must be a whole number").arg(key));
    return *whole;
}

double RequestArgs::number(const QString &key) const
{
    QString found;
    const QJsonValue v = value({key}, &found);
    if (!v.isDouble())
        fail(QStringLiteral("\"%1\" must be a number").arg(key));
    return v.toDouble();
}

bool RequestArgs::boolean(const QString &key) const
{
    QString found;
    const QJsonValue v = value({key}, &found);
    if (!v.isBool())
        fail(QStringLiteral("\"%1\" must be true or false").arg(key));
    return v.toBool();
}

QJsonArray RequestArgs::array(std::initializer_list<QString> keys) const
{
    QString key;
    const QJsonValue v = value(keys, &key);
    if (!v.isArray())
        fail(QStringLiteral("\"%1\" must be a list").arg(key));
    return v.toArray();
}

QStringList RequestArgs::strings(std::initializer_list<QString> keys) const
{
    QString key;
    const QJsonValue v = value(keys, &key);
    if (!v.isArray())
        fail(QStringLiteral("\"%1\" must be a list of strings").arg(key));
    QStringList out;
    for (const QJsonValue &element : v.toArray()) {
        // One non-string element fails the whole read; an empty list gives an empty result.
        if (!element.isString())
            fail(QStringLiteral("\"%1\" must be a list of strings").arg(key));
        out.append(element.toString());
    }
    return out;
}
