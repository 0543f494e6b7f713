/*
 * Runs the self-test battery: run() awaits groups(), which probes the engine, writes the engine
 * block, then calls each check group in a fixed order on the one engine client and stores what
 * each gives in m_verdicts. At the end the verdicts are turned into "FAIL: " lines and an exit
 * status. A throw out of groups() becomes one "FAIL: " line through abort(), and however groups()
 * ends, run() stops and reaps the engine before it gives the status.
 */
#include "SelfTest.h"
#include "FailureText.h"
#include "FormatChecks.h"
#include "FreeSpaceCheck.h"
#include "NameParityCheck.h"
#include "PlayerCheck.h"
#include "ReorderChecks.h"
#include "SidecarCheck.h"
#include "TransportCheck.h"
#include "TwoEnginesCheck.h"
#include "ValidationChecks.h"
#include "VersionCheck.h"
#include "WriteBesideCheck.h"

#include <QDir>

// Members are initialised in declaration order, so m_locate copies `locate` before m_engine moves
// it; declaring m_engine first would leave m_locate, which the two-engines group hands to its
// second client, holding a moved-from value.
SelfTest::SelfTest(Report &report, Engine::Locator locate, QString folder)
    : m_report(report)
    , m_locate(locate)
    , m_folder(std::move(folder))
    , m_engine(std::move(locate))
{ }

QString SelfTest::folder() const
{
    // Read at each call, so an empty folder means the process's current folder at the moment each
    // media group asks.
    return m_folder.isEmpty() ? QDir::currentPath() : m_folder;
}

QCoro::Task<int> SelfTest::run()
{
    int status = 1;
    try {
        status = co_await groups();
    } catch (...) {
        // co_await is not allowed inside a catch handler, so the handler only words the failure
        // and the engine is reaped after the try, on the normal and the failing path alike.
        status = abort(std::current_exception());
    }
    co_await m_engine.stopAndReap();
    co_return status;
}

int SelfTest::abort(const std::exception_ptr &error)
{
    m_report.line(QStringLiteral("FAIL: ") + FailureText::description(error));
    return 1;
}

void SelfTest::engineBlock(const ProbeResult &probe)
{
    m_report.line(QStringLiteral("ok"));
    m_report.engine(QStringLiteral("engine"), QStringLiteral("orvane.py ") + probe.engineVersion);
    m_report.engine(QStringLiteral("engine file"), probe.engineFile);
    m_report.engine(QStringLiteral("header built"), QStringLiteral("%1 bytes").arg(probe.swsHeaderBytes));
    // The count comes first, then the names, e.g. three standards print as "3: " followed by the
    // three names joined with ", ".
    m_report.engine(QStringLiteral("standards"),
                    QStringLiteral("%1: ").arg(probe.videoStandards.size())
                        + probe.videoStandards.join(QStringLiteral(", ")));
    m_report.engine(QStringLiteral("conversions"),
                    QStringLiteral("%1 reachable").arg(probe.conversionFunctions.size()));
    // An engine that could not find its own program (no /proc, no usable path it was started by) says
    // nothing, and the line says so rather than end in " at ".
    m_report.engine(QStringLiteral("python"),
                    probe.python + QStringLiteral(" at ")
                        + (probe.pythonExecutable.isEmpty() ? QStringLiteral("an unknown path")
                                                            : probe.pythonExecutable));
    m_report.engine(QStringLiteral("ffmpeg"),
                    probe.ffmpegOk ? QStringLiteral("found") : QStringLiteral("MISSING: ") + probe.ffmpeg);
    // The bridge line is written only when the engine reports a layout; without a separate bridge
    // it names the Python program and marks it frozen.
    if (const auto layout = m_engine.layout()) {
        m_report.engine(QStringLiteral("bridge"),
                        layout->bridge ? *layout->bridge : layout->python + QStringLiteral("  (frozen)"));
    }
}

// Only the probe, the first validation and the name parity validations throw out of here.
QCoro::Task<int> SelfTest::groups()
{
    Verdicts &v = m_verdicts;
    // A throw here leaves v.probe unset, so verdicts() after such a run holds no probe record.
    const ProbeResult probe = co_await m_engine.probe();
    v.probe = probe;
    engineBlock(probe);

    v.validateCodes = co_await ValidationChecks::validate(m_engine, m_report);
    // The two counts are kept apart so the final list can word how many of how many replies went
    // wrong.
    const auto [correct, gathered] = co_await ValidationChecks::concurrent(m_engine, m_report);
    v.concurrentCorrect = correct;
    v.concurrentGathered = gathered;
    v.interleavedWrong = co_await ValidationChecks::interleaved(m_engine, m_report);
    v.nameParity = co_await NameParityCheck::run(m_engine, m_report);

    v.reorder = ReorderChecks::reorder(m_report);
    v.bothEnginesAnswered = co_await TwoEnginesCheck::run(m_engine, m_locate, m_report);
    v.keyboard = ReorderChecks::keyboard(m_report);
    v.player = co_await PlayerCheck::run(m_engine, m_report, folder());
    co_await TransportCheck::run(m_engine, m_report);
    // One result carries two lists; they are stored apart so the final list tags them "format: "
    // and "audio: " separately.
    const FormatChecks::Failures formats = co_await FormatChecks::run(m_engine, m_report, folder());
    v.formats = formats.formats;
    v.audio = formats.audio;

    v.versions = VersionCheck::run(m_report);
    v.writeBeside = WriteBesideCheck::run(m_report);
    v.freeSpace = FreeSpaceCheck::run(m_report);
    v.sidecar = co_await SidecarCheck::run(m_engine, m_report, folder());

    // The final list has its own order, not the run order.
    const QStringList failures = v.finalList();
    for (const QString &entry : failures)
        m_report.line(QStringLiteral("FAIL: ") + entry);
    // Status is 0 only for an empty list; a single failed version comparison, for example, prints
    // one "FAIL: version: ..." line and gives 1.
    co_return failures.isEmpty() ? 0 : 1;
}

QCoro::Task<int> selftest()
{
    // The default Report writes to standard output; with the default locator and folder the
    // battery finds the engine by the application's discovery and reads media from the current
    // folder.
    Report report;
    SelfTest battery(report);
    co_return co_await battery.run();
}
