#pragma once

#include "Report.h"
#include "Verdicts.h"

#include "Orvane/engine/Engine.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

// The self-test battery behind "--selftest": sixteen check groups in a fixed order against a real engine
// and the application's own rules, a plain-text report, and the exit status (0 when nothing failed, else
// 1). Runs as one coroutine on the main thread, with a QCoreApplication and no display; the groups that
// need test media read the folder given (the current folder by default) when they run.
//
// Three engine calls end the battery at once when they throw (the probe, the first validation, any
// validation of the name parity group): one "FAIL: " line with the error's description, status 1. Every
// other failure is caught by its group. On every way out the battery's engine children are stopped and
// reaped before run() completes, so the process leaves no child behind.
class SelfTest
{
public:
    // `locate` finds the engine (the application's own discovery when empty); `folder` holds testmedia/
    // (the process's current folder when empty).
    explicit SelfTest(Report &report, Engine::Locator locate = {}, QString folder = {});

    QCoro::Task<int> run();

    const Verdicts &verdicts() const { return m_verdicts; }

private:
    QCoro::Task<int> groups();
    // Group 1: writes "ok" and the engine block.
    void engineBlock(const ProbeResult &probe);
    int abort(const std::exception_ptr &error);
    QString folder() const;

    Report &m_report;
    Engine::Locator m_locate;
    QString m_folder;
    Engine m_engine;
    Verdicts m_verdicts;
};

// The battery with its report on standard output.
QCoro::Task<int> selftest();
