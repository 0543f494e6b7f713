// The engine work of ConversionModel that follows the rows: validation, the conversion run and the
// status line.
#include "ConversionModel.h"
#include "ConvertJob.h"
#include "ModelUpdate.h"
#include "Orvane/engine/ErrorText.h"
#include "Orvane/engine/NameLimit.h"
#include "StatusLine.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace {

const QString couldNotCheck = QStringLiteral("Could not check");

// Engine deaths in a row (with no successful check between them) after which no fresh engine is started
// until something asks for a check again; and the delay before the first fresh one, doubled for each
// further death.
constexpr int maxRestarts = 5;
constexpr int firstRestartDelayMs = 100;

// The folder's own name, as the closing message shows it.
QString folderName(const QString &folder)
{
    return QFileInfo(QDir::cleanPath(folder)).fileName();
}

} // namespace

// ---- Validation ---------------------------------------------------------------------------------------

void ConversionModel::revalidate()
{
    // Inside a step of changes the validation waits for the step's end, so that it checks the result.
    if (m_depth > 0 || m_settling) {
        m_wantValidation = true;
        return;
    }
    validate();
}

QCoro::Task<> ConversionModel::validate()
{
    const QPointer<ConversionModel> self(this);
    const quint64 sequence = ++m_validationsStarted;
    const std::optional<QString> sentMode = mode();
    if (m_items.isEmpty()) {
        ModelUpdate update(*this);
        m_validationApplied = std::max(m_validationApplied, sequence);
        assign(m_issues, {}, fIssues);
        assign(m_problems, {}, fProblems);
        co_return;
    }

    const QStringList sentIds = rowIds();
    const QString sentDestination = effectiveDestination();
    QStringList entries;
    for (const Item &item : m_items)
        entries << raw(item);
    std::optional<Validation> reply;
    std::exception_ptr failure;
    try {
        // A format named after its sources has no mode: the engine then checks the destination only.
        reply = co_await m_engine->validate(sentMode.value_or(QString()), sentDestination, entries);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Replies may come in any order: one that a newer validation has already overtaken is stale.
    if (m_validationApplied > sequence)
        co_return;

    ModelUpdate update(*this);
    if (!reply) {
        m_validationApplied = sequence;
        // The engine went away and a fresh one is about to check again: its outcome is what counts.
        if (m_restartTimer->isActive())
            co_return;
        // A refused add or a failed clear says more than a failed check, and a later successful
        // check must not take it away: it stays until what clears it happens.
        if (!m_problem || m_problem->startsWith(couldNotCheck))
            assign(m_problem,
                   std::optional<QString>(QStringLiteral("Could not check the output names: ")
                                          + ErrorText::describe(failure)),
                   fProblem);
        co_return;
    }
    // An engine that answered is a working one: later deaths get their fresh engines again.
    m_restarts = 0;
    if (mode() != sentMode || rowIds() != sentIds)
        co_return;
    m_validationApplied = sequence;
    QHash<QString, QString> issues;
    for (qsizetype i = 0; i < sentIds.size() && i < reply->codes.size(); ++i)
        if (!reply->codes.at(i).isEmpty())
            issues.insert(sentIds.at(i), reply->codes.at(i));
    assign(m_issues, issues, fIssues);
    QStringList problems = reply->problems;
    // Names the engine checked (a format with a naming mode) come back with its own words for a name the
    // drive cannot hold, the words the run would fail the row with; the window says it only for formats
    // named after their sources.
    if (!sentMode)
        if (const auto tooLong = longNamesProblem(sentDestination))
            problems << *tooLong;
    assign(m_problems, problems, fProblems);
    if (m_problem && m_problem->startsWith(couldNotCheck))
        assign(m_problem, std::optional<QString>(), fProblem);
}

std::optional<QString> ConversionModel::longNamesProblem(const QString &folder) const
{
    QList<NameLimit::Row> rows;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        QString name = savesAs(m_items.at(i));
        if (name.endsWith(u'/'))
            name.chop(1);
        if (!name.isEmpty())
            rows.append({QStringLiteral("row %1").arg(i + 1), m_format.longestEntryName(name)});
    }
    if (rows.isEmpty())
        return std::nullopt;
    return NameLimit::problem(rows, NameLimit::of(folder));
}

void ConversionModel::engineStopped()
{
    if (m_restartTimer->isActive() || m_restarts >= maxRestarts)
        return;
    m_restartTimer->start(firstRestartDelayMs << m_restarts);
    ++m_restarts;
}

void ConversionModel::restartEngine()
{
    if (!m_items.isEmpty()) {
        revalidate();
        return;
    }
    // Nothing to check: the engine is only made ready. One that cannot start says so at the next
    // request that needs it.
    try {
        m_engine->start();
    } catch (...) { }
}

// ---- Conversion run -----------------------------------------------------------------------------------

ArgMap ConversionModel::job() const
{
    ConvertJob job;
    for (const Item &item : m_items)
        job.rows << ConvertJob::row(item, raw(item));
    job.dest = effectiveDestination();
    job.format = m_format.rawValue();
    job.standard = m_standard;
    job.ignoreKey = m_ignoreKey;
    job.includeAudio = m_includeAudio;
    job.autoPlay = m_autoPlay;
    job.loopPlay = m_loopPlay;
    job.tgaInterlaced = m_tgaInterlaced;
    job.mode = mode().value_or(QString());
    job.inputType = m_inputType;
    job.movFPS = m_movFPS;
    job.fieldOrder = m_fieldOrder;
    return job.args();
}

QCoro::Task<> ConversionModel::convert()
{
    const QPointer<ConversionModel> self(this);
    const quint64 run = ++m_run;
    QString folder;
    ArgMap args;
    QStringList jobIds;
    {
        ModelUpdate update(*this);
        m_runOpen = true;
        clearNotAddedNote();
        // The closing line of a run that was cut short tells of that run only: the new one shows
        // "Converting…" until its engine says more.
        if (!m_cutShortLine.isEmpty() && m_lastLog == m_cutShortLine)
            assign(m_lastLog, QString(), fLastLog);
        m_cutShortLine.clear();
        assign(m_converting, true, fConverting);
        assign(m_rowStatus, {}, fRowStatus);
        assign(m_rowError, {}, fRowError);
        assign(m_written, {}, fWritten);
        assign(m_notConverted, {}, fNotConverted);
        assign(m_done, qint64(0), fProgress);
        assign(m_total, qint64(m_items.size()), fProgress);
        // The client calls the handler on this thread, in the order the engine wrote its lines, so
        // every event is applied in its place among the others.
        m_engine->onEvent([self, run](const BridgeEvent &event) {
            if (self)
                self->applyEvent(run, event);
        });
        folder = effectiveDestination();
        if (m_writeBeside)
            m_besideFolder = folder;
        args = job();
        jobIds = rowIds();
        m_outcomeTargets.clear();
        m_runStatus.clear();
    }

    std::optional<ConvertResult> result;
    std::exception_ptr failure;
    try {
        result = co_await m_engine->convert(args);
    } catch (...) {
        failure = std::current_exception();
    }
    // A newer run owns the window's run state now.
    if (!self || run != m_run)
        co_return;

    ModelUpdate update(*this);
    m_runOpen = false;
    if (result) {
        // The closing message names the folder the run wrote to, which is beside the sources when it
        // wrote there.
        const ConvertJob::Closing closing = ConvertJob::closing(*result, folderName(folder));
        if (closing.problem)
            assign(m_problem, closing.problem, fProblem);
        if (closing.lastLog)
            assign(m_lastLog, *closing.lastLog, fLastLog);
    } else {
        // A run that ended without its reply closes like any other: its last log says that it
        // stopped, why, and what it wrote, so that nothing goes on reading as a run under way. It
        // blocks nothing: the next check of the names (on a fresh engine) decides whether Convert
        // can be pressed again.
        closeCutShort(jobIds, ErrorText::describe(failure));
    }
    revalidate();
    assign(m_converting, false, fConverting);
    assign(m_writeBeside, false, fWriteBeside);
    assign(m_besideIssue, std::optional<QString>(), fBesideIssue);
}

void ConversionModel::closeCutShort(const QStringList &jobIds, const QString &failure)
{
    qint64 written = 0;
    qint64 failed = 0;
    QHash<QString, QString> unreached;
    for (const QString &id : jobIds) {
        // Counted as the engine reported them, whatever the rows show of it now.
        const auto status = m_runStatus.constFind(id);
        if (status != m_runStatus.cend() && *status == QLatin1String("done")) {
            ++written;
            continue;
        }
        // A row that failed for a reason of its own keeps it.
        if (status != m_runStatus.cend() && *status == QLatin1String("error")) {
            ++failed;
            continue;
        }
        if (!m_rowIndex.contains(id))
            continue;
        // The run is over: no row may go on showing work in progress, and none that the run never
        // reached may read as waiting for it.
        if (status == m_runStatus.cend()) {
            unreached.insert(id, failure);
        } else if (m_rowStatus.value(id) == QLatin1String("converting")) {
            m_rowStatus.insert(id, QStringLiteral("error"));
            m_rowError.insert(id, failure);
            touchRow(fRowStatus | fRowError, id);
            noteOutcome(id);
        }
    }
    for (auto it = unreached.cbegin(); it != unreached.cend(); ++it)
        noteOutcome(it.key());
    assign(m_notConverted, unreached, fNotConverted);
    m_cutShortLine = ConvertJob::cutShort(failure, written, failed, jobIds.size() - written - failed);
    assign(m_lastLog, m_cutShortLine, fLastLog);
}

void ConversionModel::applyEvent(quint64 run, const BridgeEvent &event)
{
    if (run != m_run)
        return;
    ModelUpdate update(*this);
    switch (event.kind) {
    case BridgeEvent::Kind::log:
        // A log line that comes after the run's reply would hide the closing message.
        if (m_runOpen && !event.line.isEmpty())
            assign(m_lastLog, event.line, fLastLog);
        break;
    case BridgeEvent::Kind::item:
        m_runStatus.insert(event.id, event.status);
        if (m_rowStatus.value(event.id) != event.status || !m_rowStatus.contains(event.id)) {
            m_rowStatus.insert(event.id, event.status);
            touchRow(fRowStatus, event.id);
        }
        if (event.status == QLatin1String("error")) {
            const QString message = event.message.value_or(QStringLiteral("failed"));
            if (m_rowError.value(event.id) != message || !m_rowError.contains(event.id)) {
                m_rowError.insert(event.id, message);
                touchRow(fRowError, event.id);
            }
        }
        if (event.path && !event.path->isEmpty()) {
            const WrittenOutput output {*event.path, event.detail.value_or(QString()), event.isFolder};
            if (m_written.value(event.id) != output || !m_written.contains(event.id)) {
                m_written.insert(event.id, output);
                touchRow(fWritten, event.id);
            }
        }
        // Shown as it arrives, also for a row renamed since the run began: it stands for what the row
        // would write now, and only a later change takes it away.
        noteOutcome(event.id);
        break;
    case BridgeEvent::Kind::progress:
        assign(m_done, event.done, fProgress);
        assign(m_total, event.total, fProgress);
        break;
    }
}

bool ConversionModel::showsProgress() const
{
    return m_converting && m_total > 0;
}

QString ConversionModel::progressText() const
{
    return QStringLiteral("%1 of %2").arg(m_done).arg(m_total);
}

void ConversionModel::stop()
{
    cancelTask();
}

QCoro::Task<> ConversionModel::cancelTask()
{
    try {
        co_await m_engine->cancel();
    } catch (...) { }
}

// ---- Status line --------------------------------------------------------------------------------------

namespace {

StatusLine statusLineOf(const ConversionModel &model)
{
    StatusLine line;
    line.converting = model.converting();
    line.scanning = model.scanning();
    line.besideIssue = model.besideIssue();
    line.problem = model.problem();
    line.problems = model.problems();
    line.lastLog = model.lastLog();
    line.lastLogDetail = model.lastLogDetail();
    line.hasRows = !model.items().isEmpty();
    return line;
}

} // namespace

QString ConversionModel::status() const
{
    return statusLineOf(*this).status();
}

QString ConversionModel::detail() const
{
    return statusLineOf(*this).detail();
}

bool ConversionModel::hasDetail() const
{
    return statusLineOf(*this).hasDetail();
}

QString ConversionModel::oneLine(const QString &text)
{
    return StatusLine::oneLine(text);
}
