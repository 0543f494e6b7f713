/*
 * Runs the batch window's start-up work once for each showing and gates the support sheet and
 * update report on whether a window is up. windowShown and windowHidden flip m_shown, which both
 * present methods read, so the support and updater signals become requests only while the window
 * shows. A request made while hidden is picked up by the deferred call in windowShown. The
 * single-shot timer delays the automatic update check, and hiding runs a check that is still
 * waiting instead of dropping it.
 */
#include "BatchStartup.h"
#include "ConversionModel.h"
#include "ConversionServices.h"
#include "Orvane/app/Support.h"
#include "Orvane/app/Updater.h"

#include <QPointer>

BatchStartup::BatchStartup(
    ConversionModel &model, ConversionServices &services, Updater &updater, Support &support, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_services(services)
    , m_updater(updater)
    , m_support(support)
{
    m_updateTimer.setSingleShot(true);
    m_updateTimer.setInterval(updateDelay);
    connect(&m_updateTimer, &QTimer::timeout, this, &BatchStartup::runAutomaticCheck);
    connect(&m_support, &Support::sheetChanged, this, &BatchStartup::presentSupport);
    connect(&m_updater, &Updater::reportChanged, this, &BatchStartup::presentReport);
}

void BatchStartup::windowShown()
{
    // A second show without a hide between does nothing, so the destination is not reloaded and
    // the click filter is not installed twice.
    if (m_shown)
        return;
    m_shown = true;
    m_services.loadDestination();
    m_services.watchDestination();
    loadStandards();
    m_services.clickMonitor().install();
    if (Updater::runsAutomaticCheck())
        m_updateTimer.start();
    // A sheet or report asked for while no batch window was shown is presented by this one, once the
    // window is up.
    QTimer::singleShot(0, this, [this] {
        presentSupport();
        presentReport();
    });
}

void BatchStartup::windowHidden()
{
    if (!m_shown)
        return;
    m_shown = false;
    m_services.clickMonitor().remove();
    // Stopping and then running at once means an automatic check still waiting when the window
    // hides happens now rather than never.
    if (m_updateTimer.isActive()) {
        m_updateTimer.stop();
        runAutomaticCheck();
    }
}

QCoro::Task<> BatchStartup::loadStandards()
{
    // The guard is read after the await, because the model may be gone by the time the probe
    // replies.
    const QPointer<ConversionModel> model(&m_model);
    try {
        const ProbeResult probe = co_await m_model.engine().probe();
        if (model)
            model->setStandards(probe.videoStandards);
    } catch (...) {
        // The window works on with the standards it has; later requests report their own errors.
    }
}

SupportDetails BatchStartup::supportDetails() const
{
    QStringList names;
    for (const Item &item : m_model.items())
        names.append(item.name);
    return SupportDetails::gather(m_model.format(),
                                  m_model.standard(),
                                  m_model.includeAudio(),
                                  m_model.ignoreKey(),
                                  names,
                                  QUrl::fromLocalFile(m_model.destination()));
}

void BatchStartup::presentSupport()
{
    if (m_shown && m_support.sheet())
        emit supportSheetRequested(supportDetails());
}

void BatchStartup::presentReport()
{
    if (!m_shown)
        return;
    if (const auto report = m_updater.report())
        emit updateReportRequested(*report);
}

void BatchStartup::runAutomaticCheck()
{
    // Never reports beyond the banner; the task runs on by itself.
    m_updater.check(false);
}
