/*
 * Fetches the update manifest and compares its version with the built one. check() is the only
 * path that changes state, through private setters that emit a change signal only when a value
 * really changes. A check marks itself as checking and awaits one GET bounded in time and size. It
 * then decodes the body and sets available, report and dismissed from the outcome and from whether
 * it was manual.
 */
#include "Updater.h"

#include "Orvane/engine/OutputFormat.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <QCoro/QCoroNetworkReply>

#include <memory>

Updater::Updater(QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
    , m_manifestURL(manifestURL())
{ }

Updater::~Updater() = default;

QUrl Updater::manifestURL()
{
    return QUrl(QStringLiteral(ORVANE_UPDATE_URL));
}

QString Updater::version()
{
    const QString built = QStringLiteral(ORVANE_VERSION);
    return built.isEmpty() ? QStringLiteral("0.0.0") : built;
}

bool Updater::runsAutomaticCheck()
{
    // Example: "0.9.1" gives false, "1.0.0" true, and a build naming no version reads as "0.0.0"
    // and gives false.
    return !version().startsWith(QLatin1String("0."));
}

std::optional<Updater::Version> Updater::parse(const QString &text)
{
    // Example: "1.2" has two parts and becomes {1, 2, 0, 0}; "1..2" has an empty part and
    // "1.2.3.4.5" has five, so both give none.
    const QStringList parts = NamingRules::trimSpaces(text).split(u'.', Qt::KeepEmptyParts);
    if (parts.size() < 1 || parts.size() > 4)
        return std::nullopt;
    Version version {0, 0, 0, 0};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        if (part.isEmpty())
            return std::nullopt;
        for (const QChar c : part) {
            // Checked first because toLongLong alone would accept a sign.
            if (c < u'0' || c > u'9')
                return std::nullopt;
        }
        bool ok = false;
        version[size_t(i)] = part.toLongLong(&ok, 10);
        // Fails for a digit run beyond the signed 64-bit range.
        if (!ok)
            return std::nullopt;
    }
    return version;
}

bool Updater::isNewer(const QString &candidate, const QString &reference)
{
    const auto a = parse(candidate);
    const auto b = parse(reference);
    // std::array compares element by element: {1, 10, 0, 0} is greater than {1, 9, 0, 0}, so
    // "1.10" is newer than "1.9", and "1.2" equals "1.2.0".
    return a && b && *a > *b;
}

void Updater::setDismissed(bool dismissed)
{
    if (m_dismissed == dismissed)
        return;
    m_dismissed = dismissed;
    emit dismissedChanged();
}

void Updater::clearReport()
{
    setReport(std::nullopt);
}

void Updater::setAvailable(const std::optional<UpdateManifest> &manifest)
{
    if (m_available == manifest)
        return;
    m_available = manifest;
    emit availableChanged();
}

void Updater::setChecking(bool checking)
{
    if (m_checking == checking)
        return;
    m_checking = checking;
    emit checkingChanged();
}

void Updater::setReport(const std::optional<QString> &report)
{
    if (m_report == report)
        return;
    m_report = report;
    emit reportChanged();
}

QCoro::Task<void> Updater::check(bool manual)
{
    // A second call while one runs returns at once, without waiting for the first.
    if (m_checking)
        co_return;
    setChecking(true);

    QNetworkRequest request(m_manifestURL);
    request.setTransferTimeout(int(timeout.count()));
    // AlwaysNetwork bypasses the cache so each check sees the current manifest.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // Whichever way the coroutine ends, the reply is scheduled for deletion with deleteLater.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        m_network->get(request), [](QNetworkReply *r) { r->deleteLater(); });
    QNetworkReply *raw = reply.get();
    // A manifest is a few hundred bytes; anything past the cap is not one and is not kept in memory.
    connect(raw, &QNetworkReply::downloadProgress, raw, [raw](qint64 received, qint64 total) {
        // total is the announced length, so an oversized body can be stopped before it arrives;
        // the abort ends the reply with an error, which leaves manifest empty.
        if (received > maxManifestBytes || total > maxManifestBytes)
            raw->abort();
    });

    QPointer<Updater> self(this);
    co_await raw;
    if (!self) {
        // The reply is a child of the network manager, itself a child of this updater, so it went
        // with it; releasing skips a deleteLater on a freed object.
        reply.release();
        co_return;
    }

    std::optional<UpdateManifest> manifest;
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (raw->error() == QNetworkReply::NoError && status.isValid() && status.toInt() == 200) {
        // Reading one byte past the cap tells a body of exactly the cap from a longer one.
        const QByteArray body = raw->read(maxManifestBytes + 1);
        if (body.size() <= maxManifestBytes)
            manifest = UpdateManifest::decode(body);
    }

    if (!manifest) {
        // A failed automatic check changes nothing, leaving any earlier available release in
        // place.
        if (manual) {
            setReport(QStringLiteral("Could not check for updates just now.\n\nYou are running Orvane ")
                      + version() + QStringLiteral("."));
        }
    } else if (isNewer(manifest->version, version())) {
        setAvailable(manifest);
        if (manual)
            setDismissed(false);
    } else {
        setAvailable(std::nullopt);
        if (manual)
            setReport(QStringLiteral("You are on the latest version.\n\nOrvane ") + version()
                      + QStringLiteral("."));
    }
    // Reached on every path past the await, so the next check can start.
    setChecking(false);
}
