/*
 * Turns a response body into an UpdateManifest, refusing the whole body when any known key holds
 * the wrong type.
 */
#include "UpdateManifest.h"

#include <QJsonDocument>
#include <QJsonObject>

std::optional<UpdateManifest> UpdateManifest::decode(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    const QJsonValue version = object.value(QStringLiteral("version"));
    if (!version.isString())
        return std::nullopt;

    UpdateManifest manifest;
    manifest.version = version.toString();
    // Pairs each optional key with the field it fills, so one loop applies the same rule to all
    // four.
    const std::pair<const char *, std::optional<QString> *> optionals[] = {
        {"released", &manifest.released},
        {"summary", &manifest.summary},
        {"download", &manifest.download},
        {"page", &manifest.page},
    };
    for (const auto &[key, field] : optionals) {
        const QJsonValue value = object.value(QLatin1String(key));
        // Example: {"version":"1.2","summary":null} decodes with no summary, while "summary":3
        // rejects the whole manifest.
        if (value.isUndefined() || value.isNull())
            continue;
        if (!value.isString())
            return std::nullopt;
        *field = value.toString();
    }
    return manifest;
}
