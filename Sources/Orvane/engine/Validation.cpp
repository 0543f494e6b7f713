/*
 * Maps validation codes to display text, and decodes the "validate" reply into three string lists
 * read from one ReplyObject.
 */
#include "Validation.h"

#include "ReplyObject.h"

std::optional<QString> Validation::reason(const QString &code)
{
    if (code == QLatin1String("invalid"))
        return QStringLiteral("needs a name");
    if (code == QLatin1String("duplicate"))
        return QStringLiteral("duplicate");
    if (code == QLatin1String("exists"))
        return QStringLiteral("already there");
    // The empty code, meaning the entry is fine, also ends here with no text.
    return std::nullopt;
}

Validation Validation::decode(const QJsonValue &value, const QString &path)
{
    const ReplyObject object(value, path);
    Validation result;
    result.codes = object.strings("codes");
    result.problems = object.strings("problems");
    result.names = object.strings("names");
    return result;
}
