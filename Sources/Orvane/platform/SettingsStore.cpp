/*
 * Keeps the application's settings in QSettings behind typed getters and setters, and emits
 * changed only when a write or a removal really alters what is stored. Each setter goes through
 * setValue, which turns an invalid value into a removal and skips any write that sameStoredValue
 * finds equal to what is stored. Each getter goes through text, boolean or data, which give the
 * fallback when the stored value is of another kind. A bookmark here is simply the path's UTF-8
 * bytes.
 */
#include "SettingsStore.h"

namespace {

// Two values count as the same setting when the store would read them back alike: the INI file keeps
// texts, numbers and Booleans as text, so true and "true" (or 25 and "25") are one value there.
bool sameStoredValue(const QVariant &a, const QVariant &b)
{
    // QVariant's own comparison converts between kinds ("0" equals false), which would take a value of
    // the wrong kind, read as the default, for the value being written and keep the write from happening.
    if (a.metaType() == b.metaType())
        return a == b;
    // A byte array never matches a value of another kind, so data written over a text is always
    // stored.
    const bool aData = a.metaType().id() == QMetaType::QByteArray;
    const bool bData = b.metaType().id() == QMetaType::QByteArray;
    if (aData || bData)
        return false;
    // String lists are excluded, so a list never counts as equal to a single text.
    const bool aPlain = a.canConvert<QString>() && a.metaType().id() != QMetaType::QStringList;
    const bool bPlain = b.canConvert<QString>() && b.metaType().id() != QMetaType::QStringList;
    // For example, a stored "25" and an int 25 both give "25", so they count as one value and
    // nothing is written or signalled.
    return aPlain && bPlain && a.toString() == b.toString();
}

} // namespace

// Uses QSettings' default format and location for the organisation and application that are both
// named Orvane.
SettingsStore::SettingsStore(QObject *parent)
    : QObject(parent)
    , m_settings(std::make_unique<QSettings>(QStringLiteral("Orvane"), QStringLiteral("Orvane")))
{ }

// Reads and writes the INI file at iniPath, separately from the shared store.
SettingsStore::SettingsStore(const QString &iniPath, QObject *parent)
    : QObject(parent)
    , m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat))
{ }

SettingsStore::~SettingsStore() = default;

// The process has one store, made on the first call.
SettingsStore &SettingsStore::shared()
{
    // Destroyed at exit, which writes any change the event loop has not flushed yet.
    static SettingsStore store;
    return store;
}

bool SettingsStore::contains(const QString &key) const
{
    return m_settings->contains(key);
}

QVariant SettingsStore::value(const QString &key) const
{
    return m_settings->value(key);
}

void SettingsStore::setValue(const QString &key, const QVariant &value)
{
    if (!value.isValid()) {
        // An invalid QVariant means "unset": the key is removed, and changed is emitted only if
        // the key was there.
        remove(key);
        return;
    }
    // Checking contains first lets the first write of a key always go through.
    if (m_settings->contains(key) && sameStoredValue(m_settings->value(key), value))
        return;
    m_settings->setValue(key, value);
    emit changed(key);
}

void SettingsStore::remove(const QString &key)
{
    // Removing a key that is absent emits nothing.
    if (!m_settings->contains(key))
        return;
    m_settings->remove(key);
    emit changed(key);
}

QString SettingsStore::text(const QString &key, const QString &fallback) const
{
    const QVariant stored = m_settings->value(key);
    // A missing key, or any value not held as a QString, gives the fallback.
    if (stored.metaType().id() != QMetaType::QString)
        return fallback;
    return stored.toString();
}

bool SettingsStore::boolean(const QString &key, bool fallback) const
{
    const QVariant stored = m_settings->value(key);
    switch (stored.metaType().id()) {
    case QMetaType::Bool: return stored.toBool();
    // The INI file gives Booleans back as text, so only "true" and "false" are read; any other
    // text gives the fallback.
    case QMetaType::QString:
        if (stored.toString() == QLatin1String("true"))
            return true;
        if (stored.toString() == QLatin1String("false"))
            return false;
        return fallback;
    default: return fallback;
    }
}

std::optional<QByteArray> SettingsStore::data(const QString &key) const
{
    const QVariant stored = m_settings->value(key);
    // A missing key or a value of another kind gives no value rather than an empty array.
    if (stored.metaType().id() != QMetaType::QByteArray)
        return std::nullopt;
    return stored.toByteArray();
}

OutputFormat SettingsStore::format() const
{
    // A missing or unrecognised format name falls back to kahunaSWS.
    return OutputFormat::fromRawValue(text(SettingsKey::format, {})).value_or(OutputFormat::kahunaSWS);
}

QString SettingsStore::standard() const
{
    return text(SettingsKey::standard, QStringLiteral("1080i50"));
}

QString SettingsStore::movFPS() const
{
    return text(SettingsKey::movFPS, QStringLiteral("25"));
}

QString SettingsStore::fieldOrder() const
{
    return text(SettingsKey::fieldOrder, QStringLiteral("TFF"));
}

bool SettingsStore::includeAudio() const
{
    return boolean(SettingsKey::includeAudio, true);
}

bool SettingsStore::ignoreKey() const
{
    return boolean(SettingsKey::ignoreKey, false);
}

bool SettingsStore::autoPlay() const
{
    return boolean(SettingsKey::autoPlay, false);
}

bool SettingsStore::loopPlay() const
{
    return boolean(SettingsKey::loopPlay, false);
}

bool SettingsStore::tgaInterlaced() const
{
    return boolean(SettingsKey::tgaInterlaced, false);
}

bool SettingsStore::sequential() const
{
    return boolean(SettingsKey::sequential, true);
}

std::optional<QByteArray> SettingsStore::destinationBookmark() const
{
    return data(SettingsKey::destinationBookmark);
}

bool SettingsStore::inheritedFromPython() const
{
    return boolean(SettingsKey::inheritedFromPython, false);
}

void SettingsStore::setFormat(OutputFormat format)
{
    // The format is stored as its raw text, so format() reads it back through text.
    setValue(SettingsKey::format, format.rawValue());
}

void SettingsStore::setStandard(const QString &standard)
{
    setValue(SettingsKey::standard, standard);
}

void SettingsStore::setMovFPS(const QString &fps)
{
    setValue(SettingsKey::movFPS, fps);
}

void SettingsStore::setFieldOrder(const QString &order)
{
    setValue(SettingsKey::fieldOrder, order);
}

void SettingsStore::setIncludeAudio(bool on)
{
    setValue(SettingsKey::includeAudio, on);
}

void SettingsStore::setIgnoreKey(bool on)
{
    setValue(SettingsKey::ignoreKey, on);
}

void SettingsStore::setAutoPlay(bool on)
{
    setValue(SettingsKey::autoPlay, on);
}

void SettingsStore::setLoopPlay(bool on)
{
    setValue(SettingsKey::loopPlay, on);
}

void SettingsStore::setTgaInterlaced(bool on)
{
    setValue(SettingsKey::tgaInterlaced, on);
}

void SettingsStore::setSequential(bool on)
{
    setValue(SettingsKey::sequential, on);
}

void SettingsStore::setDestinationBookmark(const QByteArray &bookmark)
{
    setValue(SettingsKey::destinationBookmark, bookmark);
}

void SettingsStore::setInheritedFromPython(bool done)
{
    setValue(SettingsKey::inheritedFromPython, done);
}

// resolveBookmark decodes these bytes back to the same path.
QByteArray SettingsStore::bookmarkData(const QString &absolutePath)
{
    return absolutePath.toUtf8();
}

QString SettingsStore::resolveBookmark(const QByteArray &bookmark)
{
    return QString::fromUtf8(bookmark);
}

// QSettings::sync writes pending changes to storage and reads in changes made elsewhere.
void SettingsStore::sync()
{
    m_settings->sync();
}
