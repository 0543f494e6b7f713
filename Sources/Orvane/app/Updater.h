#pragma once

#include "UpdateManifest.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <array>
#include <chrono>
#include <optional>

class QNetworkAccessManager;

// The app-wide update checker: fetches the update manifest from the maker's web host and compares
// its version with the running one. Only a manual check words its outcome (in `report`, which the
// presenter shows and clears); an automatic check stays silent on failure. Nothing is stored between
// runs. One per application run, main thread only; making one starts no work.
class Updater : public QObject
{
    Q_OBJECT

public:
    using Version = std::array<qint64, 4>;

    // Longest wait for data before the manifest request fails.
    static constexpr std::chrono::milliseconds timeout {5000};
    // Larger manifest bodies are refused before they are decoded.
    static constexpr qint64 maxManifestBytes = 1024 * 1024;

    explicit Updater(QObject *parent = nullptr);
    ~Updater() override;

    // The manifest's location, fixed at build time: https://<host>/orvane/version.json.
    static QUrl manifestURL();
    // The running version, "0.0.0" when the build names none.
    static QString version();
    // Versions beginning "0." are development builds: the batch window runs no automatic check.
    static bool runsAutomaticCheck();

    // A version text to four numbers: horizontal blanks trimmed at both ends (not line breaks), then
    // one to four "."-separated parts of ASCII digits, each within the signed 64-bit range, padded
    // with zeros to four. None for anything else.
    static std::optional<Version> parse(const QString &text);
    // True only when both texts are versions and candidate is strictly greater than reference.
    static bool isNewer(const QString &candidate, const QString &reference);

    std::optional<UpdateManifest> available() const { return m_available; }
    bool checking() const { return m_checking; }
    std::optional<QString> report() const { return m_report; }
    bool dismissed() const { return m_dismissed; }

    // "Later" on the banner.
    void setDismissed(bool dismissed);
    // The presenter clears the report once it has shown it.
    void clearReport();

    // Fetches the manifest and applies the outcome; returns at once when a check is running.
    // Never fails outward. Callers may drop the task: the check runs on.
    QCoro::Task<void> check(bool manual);

    // Where checks fetch the manifest; tests point it at a local server.
    void setManifestURL(const QUrl &url) { m_manifestURL = url; }

signals:
    void availableChanged();
    void checkingChanged();
    void reportChanged();
    void dismissedChanged();

private:
    void setAvailable(const std::optional<UpdateManifest> &manifest);
    void setChecking(bool checking);
    void setReport(const std::optional<QString> &report);

    QNetworkAccessManager *m_network = nullptr;
    QUrl m_manifestURL;
    std::optional<UpdateManifest> m_available;
    bool m_checking = false;
    std::optional<QString> m_report;
    bool m_dismissed = false;
};
