#pragma once

#include "Orvane/app/SupportDetails.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>

class ConversionModel;
class ConversionServices;
class Support;
class Updater;

// What the batch window does when it is shown and when it disappears, and the two application-wide help
// surfaces that only the batch window presents. Shown: restore the destination, watch it, probe the
// engine for its video standards (the window's first engine request), watch clicks, and, unless the
// version begins with "0.", run the automatic update check 4 seconds later. Disappearing: stop watching
// clicks; an automatic check still waiting runs at once. Nothing else stops.
//
// Presentation stays with the window's widgets: they connect to supportSheetRequested (show
// SupportSheet::present(window, support, details), which clears support.sheet when it closes) and to
// updateReportRequested (show the "Check for Updates" alert with the text as plain text and one "OK"
// button, then call Updater::clearReport however it was dismissed). A request made while no batch
// window is shown waits for the next window that is shown. Main thread.
class BatchStartup : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds updateDelay {4000};

    BatchStartup(ConversionModel &model,
                 ConversionServices &services,
                 Updater &updater,
                 Support &support,
                 QObject *parent = nullptr);

    // The window was shown (again).
    void windowShown();
    // The window disappeared.
    void windowHidden();
    bool shown() const { return m_shown; }

    // Asks the engine for its video standards; a failure keeps the standards the model has.
    QCoro::Task<> loadStandards();

    // The support facts of this window now: its settings, its rows' names and its chosen destination.
    SupportDetails supportDetails() const;

    // Tests shorten the wait before the automatic update check.
    void setUpdateDelay(std::chrono::milliseconds delay) { m_updateTimer.setInterval(delay); }
    bool automaticCheckWaiting() const { return m_updateTimer.isActive(); }

signals:
    void supportSheetRequested(const SupportDetails &details);
    void updateReportRequested(const QString &report);

private:
    void presentSupport();
    void presentReport();
    void runAutomaticCheck();

    ConversionModel &m_model;
    ConversionServices &m_services;
    Updater &m_updater;
    Support &m_support;
    QTimer m_updateTimer;
    bool m_shown = false;
};
