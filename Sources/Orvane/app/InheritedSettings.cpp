/*
 * Imports the earlier tool's JSON settings file into a SettingsStore once. applyIfNeeded sets and
 * syncs the done marker first, then reads the file from the home folder. It copies each mapped key
 * the store lacks, converting the value through storedForm, and turns the "dest" path into a
 * destination bookmark when no bookmark exists. A missing file, unparsable JSON or a non-object
 * root ends the import silently, with the marker already set.
 */
#include "InheritedSettings.h"

#include "Orvane/platform/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <array>
#include <cmath>
#include <optional>
#include <utility>

namespace {

// The marker key. Once it is true in the store, every later call returns at once.
const QString &doneKey()
{
    return SettingsKey::inheritedFromPython;
}

// (key in the earlier tool's file, key in the settings store), in import order.
const std::array<std::pair<QString, QString>, 10> &map()
{
    // Built once on first use as a function-local static. The import loop walks it in this order.
    static const std::array<std::pair<QString, QString>, 10> pairs {{
        {QStringLiteral("output_format"), SettingsKey::format},
        {QStringLiteral("standard"), SettingsKey::standard},
        {QStringLiteral("mov_fps"), SettingsKey::movFPS},
        {QStringLiteral("field_order"), SettingsKey::fieldOrder},
        {QStringLiteral("include_audio"), SettingsKey::includeAudio},
        {QStringLiteral("ignore_alpha"), SettingsKey::ignoreKey},
        {QStringLiteral("auto_play"), SettingsKey::autoPlay},
        {QStringLiteral("loop_play"), SettingsKey::loopPlay},
        {QStringLiteral("sequential"), SettingsKey::sequential},
        {QStringLiteral("source_interlaced"), SettingsKey::tgaInterlaced},
    }};
    return pairs;
}

// A number's text as the earlier tool's readers expect it: integers as their decimal digits, other
// numbers in their shortest exact form.
QString numberText(const QJsonValue &value)
{
    // A JSON value that converts to a LongLong variant has its digits printed directly from the
    // integer.
    const QVariant variant = value.toVariant();
    if (variant.metaType().id() == QMetaType::LongLong)
        return QString::number(variant.toLongLong());
    const double number = value.toDouble();
    // Every whole double below 2^53 in magnitude casts to qint64 without loss. For example, 25.0
    // gives "25", while 29.97 falls through to the shortest form "29.97".
    if (std::trunc(number) == number && std::fabs(number) < 9007199254740992.0)
        return QString::number(qint64(number));
    return QString::number(number, 'g', QLocale::FloatingPointShortest);
}

// The stored form of one entry of the file, or nothing for null, arrays and objects.
std::optional<QVariant> storedForm(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool: return QVariant(value.toBool());
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // A number of exactly 1 or 0 is stored as true or false, the same as a JSON Bool. Any
        // other number, for example 30, is stored as its text "30".
        if (number == 1.0)
            return QVariant(true);
        if (number == 0.0)
            return QVariant(false);
        return QVariant(numberText(value));
    }
    case QJsonValue::String: return QVariant(value.toString());
    // Null, arrays, objects and undefined give nothing, so the caller skips that key and leaves
    // the store untouched.
    default: return std::nullopt;
    }
}

} // namespace

void InheritedSettings::applyIfNeeded()
{
    applyIfNeeded(SettingsStore::shared(), QDir::homePath());
}

void InheritedSettings::applyIfNeeded(SettingsStore &store, const QString &homePath)
{
    if (store.boolean(doneKey(), false))
        return;
    // The marker is written and synced before the file is opened. A failure or crash while reading
    // therefore still counts the import as done, and it is not retried.
    store.setValue(doneKey(), true);
    store.sync();

    QFile file(homePath + QStringLiteral("/.skelby_settings.json"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return;
    const QJsonObject settings = document.object();

    for (const auto &[fileKey, settingsKey] : map()) {
        // Keys the store already holds keep their values; the file only fills gaps, and keys
        // absent from the file are skipped.
        if (store.contains(settingsKey) || !settings.contains(fileKey))
            continue;
        if (const auto stored = storedForm(settings.value(fileKey)))
            store.setValue(settingsKey, *stored);
    }

    const QJsonValue dest = settings.value(QStringLiteral("dest"));
    // The path becomes a bookmark only when it is non-empty and exists. absoluteFilePath resolves
    // a relative path against the current directory.
    if (!store.destinationBookmark() && dest.isString()) {
        const QFileInfo folder(dest.toString());
        if (!dest.toString().isEmpty() && folder.exists())
            store.setDestinationBookmark(SettingsStore::bookmarkData(folder.absoluteFilePath()));
    }
    // A second sync writes out the imported values; the first one only recorded the marker.
    store.sync();
}
