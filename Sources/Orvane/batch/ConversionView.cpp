#include "ConversionView.h"
#include "Orvane/app/Support.h"
#include "Orvane/app/SupportDetails.h"
#include "Orvane/app/SupportSheet.h"
#include "Orvane/app/UpdateBanner.h"
#include "Orvane/app/Updater.h"
#include "Orvane/platform/SettingsStore.h"

#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QShowEvent>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The chosen destination: the stored folder, else "Orvane Out" in the videos folder (home without one).
QUrl destination()
{
    const auto bookmark = SettingsStore::shared().data(SettingsKey::destinationBookmark);
    if (bookmark && !bookmark->isEmpty())
        return QUrl::fromLocalFile(SettingsStore::resolveBookmark(*bookmark));
    const QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (movies.isEmpty())
        return QUrl::fromLocalFile(QDir::homePath());
    return QUrl::fromLocalFile(QDir(movies).filePath(QStringLiteral("Orvane Out")));
}

} // namespace

ConversionView::ConversionView(
    PlayerInbox &inbox, Updater &updater, Support &support, ShellActions &shell, QWidget *parent)
    : QWidget(parent)
    , m_inbox(inbox)
    , m_updater(updater)
    , m_support(support)
    , m_shell(shell)
{
    setMinimumSize(940, 720);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new UpdateBanner(&m_updater, this));
    auto *notice
        = new QLabel(QStringLiteral("The batch conversion list is not part of this build yet."), this);
    notice->setAlignment(Qt::AlignCenter);
    notice->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(notice, 1);

    connect(&m_support, &Support::sheetChanged, this, &ConversionView::presentSupport);
    connect(&m_updater, &Updater::reportChanged, this, &ConversionView::presentReport);
}

void ConversionView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    // A sheet or report asked for while no batch window was open waits for this one; without it, asking
    // for the same kind again would change nothing and so show nothing.
    QTimer::singleShot(0, this, [this] {
        presentSupport();
        presentReport();
    });
    if (Updater::runsAutomaticCheck())
        QTimer::singleShot(4000, this, [this] { m_updater.check(false); });
}

void ConversionView::presentSupport()
{
    if (!m_support.sheet())
        return;
    window()->raise();
    window()->activateWindow();
    SettingsStore &settings = SettingsStore::shared();
    const SupportDetails details = SupportDetails::gather(settings.format(),
                                                          settings.standard(),
                                                          settings.includeAudio(),
                                                          settings.ignoreKey(),
                                                          {},
                                                          destination());
    SupportSheet::present(window(), m_support, details);
}

void ConversionView::presentReport()
{
    const auto report = m_updater.report();
    if (!report)
        return;
    QMessageBox box(
        QMessageBox::NoIcon, QStringLiteral("Check for Updates"), *report, QMessageBox::Ok, window());
    box.setTextFormat(Qt::PlainText);
    box.exec();
    m_updater.clearReport();
}
