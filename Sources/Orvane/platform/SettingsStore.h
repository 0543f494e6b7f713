#pragma once

#include "Orvane/engine/OutputFormat.h"

#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

// Keys of the user's settings store. Each key is the batch window's field name.
namespace SettingsKey {
inline const QString format = QStringLiteral("format");
inline const QString standard = QStringLiteral("standard");
inline const QString movFPS = QStringLiteral("movFPS");
inline const QString fieldOrder = QStringLiteral("fieldOrder");
inline const QString includeAudio = QStringLiteral("includeAudio");
inline const QString ignoreKey = QStringLiteral("ignoreKey");
inline const QString autoPlay = QStringLiteral("autoPlay");
inline const QString loopPlay = QStringLiteral("loopPlay");
inline const QString tgaInterlaced = QStringLiteral("tgaInterlaced");
inline const QString sequential = QStringLiteral("sequential");
inline const QString destinationBookmark = QStringLiteral("destinationBookmark");
inline const QString inheritedFromPython = QStringLiteral("inheritedFromPython");
} // namespace SettingsKey

// The user's settings store: one value per key, persisted by QSettings (organisation and application
// "Orvane", so ~/.config/Orvane/Orvane.conf). No defaults are registered in the store: an absent key,
// or one holding a value of the wrong kind, reads as the setting's default. Every write goes to the
// store at once, and changed(key) is emitted only when the stored value really changes, so every
// window that shows a setting follows writes made in any other window through the shared instance.
//
// The file keeps texts, Booleans and data apart only as far as QSettings' INI format does: a Boolean
// written in an earlier run reads back as the text "true" or "false", which the Boolean reads accept.
//
// Lives on the main thread. The application uses shared(); tests either make their own store on a
// file of their choice or point QSettings at a temporary folder (QSettings::setPath) before the first
// call of shared().
class SettingsStore : public QObject
{
    Q_OBJECT

public:
    // The user's store (organisation and application "Orvane").
    explicit SettingsStore(QObject *parent = nullptr);
    // A store kept in the INI file at iniPath.
    explicit SettingsStore(const QString &iniPath, QObject *parent = nullptr);
    ~SettingsStore() override;

    // The application's one store, made on first use and kept for the process's life.
    static SettingsStore &shared();

    // Raw access. contains() is true for a value of any kind.
    bool contains(const QString &key) const;
    QVariant value(const QString &key) const;
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);

    // Typed reads: the stored value, or the default when the key is absent or of another kind.
    QString text(const QString &key, const QString &fallback) const;
    bool boolean(const QString &key, bool fallback) const;
    std::optional<QByteArray> data(const QString &key) const;

    // The batch window's settings with their defaults.
    OutputFormat format() const; // Kahuna SWS; a text naming no format reads as Kahuna SWS
    QString standard() const; // "1080i50"
    QString movFPS() const; // "25"
    QString fieldOrder() const; // "TFF"
    bool includeAudio() const; // true
    bool ignoreKey() const; // false
    bool autoPlay() const; // false
    bool loopPlay() const; // false
    bool tgaInterlaced() const; // false
    bool sequential() const; // true
    std::optional<QByteArray> destinationBookmark() const; // absent
    bool inheritedFromPython() const; // false

    void setFormat(OutputFormat format);
    void setStandard(const QString &standard);
    void setMovFPS(const QString &fps);
    void setFieldOrder(const QString &order);
    void setIncludeAudio(bool on);
    void setIgnoreKey(bool on);
    void setAutoPlay(bool on);
    void setLoopPlay(bool on);
    void setTgaInterlaced(bool on);
    void setSequential(bool on);
    void setDestinationBookmark(const QByteArray &bookmark);
    void setInheritedFromPython(bool done);

    // Bookmark data of a folder is its absolute path as UTF-8 bytes.
    static QByteArray bookmarkData(const QString &absolutePath);
    // The path held by bookmark data; empty for empty data.
    static QString resolveBookmark(const QByteArray &bookmark);

    // Writes pending changes to disk now (QSettings also does so on its own).
    void sync();

signals:
    void changed(const QString &key);

private:
    std::unique_ptr<QSettings> m_settings;
};
