// ConversionModel's state: construction, the change bookkeeping and follow-up rules, the stored settings,
// the window-state fields, the derived values and the command records. Rows and names are in
// ConversionModelRows.cpp, validation, the run and the status line in ConversionModelRun.cpp, the rows'
// run outcomes in ConversionModelOutcomes.cpp.
#include "ConversionModel.h"
#include "BatchRecords.h"
#include "DestinationFolder.h"
#include "ModelUpdate.h"
#include "SerialQueue.h"

#include "Orvane/engine/Trace.h"
#include "Orvane/platform/SettingsStore.h"

#include <QDir>
#include <QTimer>

#include <algorithm>

ConversionModel::ConversionModel(SettingsStore &settings, Engine::Locator locate, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_engine(new Engine(std::move(locate), this))
    , m_adds(new SerialQueue(this))
    , m_restartTimer(new QTimer(this))
    , m_destination(defaultDestination())
{
    // The timer, the engine and the add queue are children of the model and are destroyed with it.
    m_restartTimer->setSingleShot(true);
    connect(m_restartTimer, &QTimer::timeout, this, &ConversionModel::restartEngine);
    connect(m_engine, &Engine::stoppedUnexpectedly, this, &ConversionModel::engineStopped);
    readSettings();
    // readSettings writes the fields directly and marks nothing dirty, so construction emits no
    // signal. The derived values are recorded after it, so the first settle compares against the
    // stored settings rather than the field defaults.
    m_lastStatus = status();
    m_lastDetail = detail();
    m_lastHasDetail = hasDetail();
    m_lastBlocked = blocked();
    m_lastCanConvert = canConvert();
    connect(&m_settings, &SettingsStore::changed, this, &ConversionModel::settingChanged);
}

ConversionModel::~ConversionModel() = default;

QString ConversionModel::defaultDestination()
{
    return DestinationFolder::defaultDestination().toLocalFile();
}

// ---- Change bookkeeping -------------------------------------------------------------------------------

void ConversionModel::end()
{
    // Only the outermost step settles. A change made while settle is already running, from a slot
    // or a follow-up rule, stays in m_dirty for settle's next round instead of starting a nested
    // settle.
    if (--m_depth == 0 && !m_settling)
        settle();
}

// Announces the changed fields and runs the rules that follow them, until nothing changes any more. The
// validation and the write-beside check that the rules ask for start once, after the state has settled,
// so that they see the whole step's result.
void ConversionModel::settle()
{
    // Slots of the announced signals and validate() may delete the model. The guard is read after
    // each of them, and settle stops at once if the model is gone.
    const QPointer<ConversionModel> self(this);
    m_settling = true;
    quint64 announced = 0;
    bool checkBeside = false;
    bool checkThenValidate = false;
    // Each round does one thing and then starts over: announce and follow up dirty fields, else
    // run the write-beside check, else start one validation. New changes are therefore announced
    // before the next piece of work. The cap of 64 ends a rule cycle that never settles and leaves
    // what is still dirty for a later settle.
    for (int round = 0; round < 64; ++round) {
        if (m_dirty) {
            const quint64 fields = std::exchange(m_dirty, 0);
            // The outcome rows are handed over before announce, so changedOutcomeRows() reports
            // this round's rows while its signals run. Rows touched by those slots gather anew for
            // the next round. With m_outcomeRowsAll set it reports none, meaning any row.
            m_announcedOutcomeRows = m_outcomeRowsAll
                                         ? std::nullopt
                                         : std::optional<QSet<QString>>(std::exchange(m_outcomeRows, {}));
            m_outcomeRows.clear();
            m_outcomeRowsAll = false;
            announced |= fields;
            announce(fields);
            if (!self)
                return;
            // A new format, standard or row count only queues the check. It runs once the step's
            // changes have been announced and followed up, so several such rounds lead to one
            // check.
            if (fields & (fFormat | fRowCount | fStandard))
                checkBeside = true;
            // A write-beside switch also asks for a revalidation after its check, so that
            // validation sees the issue the check sets.
            if (fields & fWriteBeside)
                checkThenValidate = true;
            followUp(fields);
            continue;
        }
        if (checkBeside || checkThenValidate) {
            // Both flags are cleared together. A format change and a switch change in one step
            // make a single check, which then revalidates.
            const bool thenValidate = checkThenValidate;
            checkBeside = checkThenValidate = false;
            // The check coroutine runs here only until its first suspension. A field it sets
            // before suspending is dirty for the next round; what it sets after resuming arrives
            // outside this settle.
            runWriteBesideCheck(thenValidate);
            continue;
        }
        if (m_wantValidation) {
            m_wantValidation = false;
            // Runs up to its engine request now; a validation skipped for want of a mode or rows changes
            // the state at once, which the next round announces.
            validate();
            if (!self)
                return;
            continue;
        }
        break;
    }
    m_settling = false;

    // Derived values are compared once, after the loop. A status that changes and changes back
    // within one step emits nothing.
    const QString newStatus = status();
    const QString newDetail = detail();
    const bool newHasDetail = hasDetail();
    const bool newBlocked = blocked();
    const bool newCanConvert = canConvert();
    const bool derivedChanged = newStatus != m_lastStatus || newDetail != m_lastDetail
                                || newHasDetail != m_lastHasDetail || newBlocked != m_lastBlocked
                                || newCanConvert != m_lastCanConvert;
    m_lastStatus = newStatus;
    m_lastDetail = newDetail;
    m_lastHasDetail = newHasDetail;
    m_lastBlocked = newBlocked;
    m_lastCanConvert = newCanConvert;
    if (derivedChanged)
        emit statusChanged();
    // The guard covers a slot of statusChanged that deletes the model. changed is also skipped
    // when nothing was announced and no derived value moved, for example after assigning an equal
    // value.
    if (self && (announced || derivedChanged))
        emit changed();
}

void ConversionModel::announce(quint64 fields)
{
    const QPointer<ConversionModel> self(this);
    // Signals go out in this table's order, not bit order: fNotConverted (bit 36) follows
    // fWritten. fRowCount has no entry, so it is never announced. If a slot deletes the model, the
    // remaining signals are dropped.
    const std::pair<Field, void (ConversionModel::*)()> signalsByField[] = {
        {fTableFocused, &ConversionModel::tableFocusedChanged},
        {fPicked, &ConversionModel::pickedChanged},
        {fAskingToClear, &ConversionModel::askingToClearChanged},
        {fShowingDetail, &ConversionModel::showingDetailChanged},
        {fWriteBeside, &ConversionModel::writeBesideChanged},
        {fBesideIssue, &ConversionModel::besideIssueChanged},
        {fClearableCount, &ConversionModel::clearableCountChanged},
        {fItems, &ConversionModel::itemsChanged},
        {fSelection, &ConversionModel::selectionChanged},
        {fScanning, &ConversionModel::scanningChanged},
        {fInputType, &ConversionModel::inputTypeChanged},
        {fConverting, &ConversionModel::convertingChanged},
        {fRowStatus, &ConversionModel::rowStatusChanged},
        {fRowError, &ConversionModel::rowErrorChanged},
        {fWritten, &ConversionModel::writtenChanged},
        {fNotConverted, &ConversionModel::notConvertedChanged},
        {fLastLog, &ConversionModel::lastLogChanged},
        {fProgress, &ConversionModel::progressChanged},
        {fProblem, &ConversionModel::problemChanged},
        {fStandards, &ConversionModel::standardsChanged},
        {fFocusedRow, &ConversionModel::focusedRowChanged},
        {fValues, &ConversionModel::valuesChanged},
        {fIssues, &ConversionModel::issuesChanged},
        {fProblems, &ConversionModel::problemsChanged},
        {fDestination, &ConversionModel::destinationChanged},
        {fFormat, &ConversionModel::formatChanged},
        {fStandard, &ConversionModel::standardChanged},
        {fMovFPS, &ConversionModel::movFPSChanged},
        {fFieldOrder, &ConversionModel::fieldOrderChanged},
        {fIncludeAudio, &ConversionModel::includeAudioChanged},
        {fIgnoreKey, &ConversionModel::ignoreKeyChanged},
        {fAutoPlay, &ConversionModel::autoPlayChanged},
        {fLoopPlay, &ConversionModel::loopPlayChanged},
        {fTgaInterlaced, &ConversionModel::tgaInterlacedChanged},
        {fSequential, &ConversionModel::sequentialChanged},
        {fDestinationBookmark, &ConversionModel::destinationBookmarkChanged},
    };
    for (const auto &[field, signal] : signalsByField) {
        if (!(fields & field))
            continue;
        emit(this->*signal)();
        if (!self)
            return;
    }
}

// The window's change hooks, run after the step that changed their values.
void ConversionModel::followUp(quint64 fields)
{
    // Because m_settling is set, the changes these rules make do not settle here. They become
    // m_dirty, and settle's next round announces them.
    ModelUpdate update(*this);
    if (fields & fSelection) {
        Trace::log(QStringLiteral("table selection changed to %1 row(s)").arg(m_selection.size()));
        // Picks and a table selection exclude each other. Choosing rows empties the picks, while
        // emptying the selection leaves the picks alone.
        if (!m_selection.isEmpty())
            assign(m_picked, {}, fPicked);
    }
    if (fields & fFormat) {
        // The old format's validation results no longer apply; the revalidation below fills them
        // again.
        assign(m_issues, {}, fIssues);
        assign(m_problems, {}, fProblems);
    }
    // Turning sequential numbering off keeps the typed numbers; only switching it on numbers the
    // rows.
    if (fields & (fItems | fFormat) || (fields & fSequential && m_sequential))
        autofill();
    // A row whose output name, format or folder changed since its outcome arrived no longer shows it. A
    // new format, destination or folder beside the sources looks at every row once; new names only at
    // the rows that were renamed or renumbered. An outcome that arrives is shown as it is.
    const QSet<QString> renamed = m_values.takeChanged();
    // findBesideFolder runs before the comparison so that it checks each outcome against the
    // folder the rows would now write to. New rows change that folder only while writing beside.
    if (fields & (fFormat | fDestination | fWriteBeside) || (fields & fItems && m_writeBeside)) {
        findBesideFolder();
        forgetOutdatedOutcomes();
    } else if (!renamed.isEmpty()) {
        forgetOutdated(renamed);
    }
    // fStandard alone does not revalidate here; a new standard reaches validation only through the
    // write-beside check path.
    if (fields & (fItems | fFormat | fValues | fDestination))
        revalidate();
}

void ConversionModel::runWriteBesideCheck(bool thenRevalidate)
{
    writeBesideCheckTask(thenRevalidate);
}

QCoro::Task<> ConversionModel::writeBesideCheckTask(bool thenRevalidate)
{
    const QPointer<ConversionModel> self(this);
    if (m_writeBesideCheck) {
        // The check is copied before awaiting, so a setWriteBesideCheck call during the wait does
        // not destroy the callable that is running. A failing check is swallowed, and the
        // revalidation still follows if the model outlives the wait.
        const WriteBesideCheck check = m_writeBesideCheck;
        try {
            co_await check();
        } catch (...) { }
    }
    if (self && thenRevalidate)
        self->revalidate();
}

// ---- Stored settings ----------------------------------------------------------------------------------

void ConversionModel::readSettings()
{
    // The fields are assigned directly, without assign(), so nothing is marked changed; the
    // constructor is its caller here.
    m_format = m_settings.format();
    m_standard = m_settings.standard();
    m_movFPS = m_settings.movFPS();
    m_fieldOrder = m_settings.fieldOrder();
    m_includeAudio = m_settings.includeAudio();
    m_ignoreKey = m_settings.ignoreKey();
    m_autoPlay = m_settings.autoPlay();
    m_loopPlay = m_settings.loopPlay();
    m_tgaInterlaced = m_settings.tgaInterlaced();
    m_sequential = m_settings.sequential();
    m_destinationBookmark = m_settings.destinationBookmark();
}

void ConversionModel::settingChanged(const QString &key)
{
    // Runs for every store change, whether from this window, another window on the same store, or
    // this window's own setters. Rereading from the store keeps every window on what was stored.
    // An unknown key changes nothing.
    ModelUpdate update(*this);
    if (key == SettingsKey::format)
        assign(m_format, m_settings.format(), fFormat);
    else if (key == SettingsKey::standard)
        assign(m_standard, m_settings.standard(), fStandard);
    else if (key == SettingsKey::movFPS)
        assign(m_movFPS, m_settings.movFPS(), fMovFPS);
    else if (key == SettingsKey::fieldOrder)
        assign(m_fieldOrder, m_settings.fieldOrder(), fFieldOrder);
    else if (key == SettingsKey::includeAudio)
        assign(m_includeAudio, m_settings.includeAudio(), fIncludeAudio);
    else if (key == SettingsKey::ignoreKey)
        assign(m_ignoreKey, m_settings.ignoreKey(), fIgnoreKey);
    else if (key == SettingsKey::autoPlay)
        assign(m_autoPlay, m_settings.autoPlay(), fAutoPlay);
    else if (key == SettingsKey::loopPlay)
        assign(m_loopPlay, m_settings.loopPlay(), fLoopPlay);
    else if (key == SettingsKey::tgaInterlaced)
        assign(m_tgaInterlaced, m_settings.tgaInterlaced(), fTgaInterlaced);
    else if (key == SettingsKey::sequential)
        assign(m_sequential, m_settings.sequential(), fSequential);
    else if (key == SettingsKey::destinationBookmark)
        assign(m_destinationBookmark, m_settings.destinationBookmark(), fDestinationBookmark);
}

// A setting is written only when it reads differently now, so an unchanged default is never stored.
template<typename T, typename Write>
void ConversionModel::store(const T &current, const T &value, Write write, const QString &key)
{
    // The reread happens even when nothing was written. If the write itself fired the store's
    // changed signal, the second reread finds an equal value and marks nothing, so one step
    // announces the change once.
    ModelUpdate update(*this);
    if (value != current)
        (m_settings.*write)(value);
    settingChanged(key);
}

void ConversionModel::setFormat(OutputFormat format)
{
    store(m_format, format, &SettingsStore::setFormat, SettingsKey::format);
}

void ConversionModel::setStandard(const QString &standard)
{
    store(m_standard, standard, &SettingsStore::setStandard, SettingsKey::standard);
}

void ConversionModel::setMovFPS(const QString &fps)
{
    store(m_movFPS, fps, &SettingsStore::setMovFPS, SettingsKey::movFPS);
}

void ConversionModel::setFieldOrder(const QString &order)
{
    store(m_fieldOrder, order, &SettingsStore::setFieldOrder, SettingsKey::fieldOrder);
}

void ConversionModel::setIncludeAudio(bool on)
{
    store(m_includeAudio, on, &SettingsStore::setIncludeAudio, SettingsKey::includeAudio);
}

void ConversionModel::setIgnoreKey(bool on)
{
    store(m_ignoreKey, on, &SettingsStore::setIgnoreKey, SettingsKey::ignoreKey);
}

void ConversionModel::setAutoPlay(bool on)
{
    store(m_autoPlay, on, &SettingsStore::setAutoPlay, SettingsKey::autoPlay);
}

void ConversionModel::setLoopPlay(bool on)
{
    store(m_loopPlay, on, &SettingsStore::setLoopPlay, SettingsKey::loopPlay);
}

void ConversionModel::setTgaInterlaced(bool on)
{
    store(m_tgaInterlaced, on, &SettingsStore::setTgaInterlaced, SettingsKey::tgaInterlaced);
}

void ConversionModel::setSequential(bool on)
{
    store(m_sequential, on, &SettingsStore::setSequential, SettingsKey::sequential);
}

void ConversionModel::setDestinationBookmark(const std::optional<QByteArray> &bookmark)
{
    ModelUpdate update(*this);
    // None removes the key rather than writing empty data, and an equal value writes nothing.
    if (bookmark != m_destinationBookmark) {
        if (bookmark)
            m_settings.setDestinationBookmark(*bookmark);
        else
            m_settings.remove(SettingsKey::destinationBookmark);
    }
    settingChanged(SettingsKey::destinationBookmark);
}

void ConversionModel::toggle(const QString &key)
{
    if (key == SettingsKey::includeAudio)
        setIncludeAudio(!m_includeAudio);
    else if (key == SettingsKey::ignoreKey)
        setIgnoreKey(!m_ignoreKey);
    else if (key == SettingsKey::autoPlay)
        setAutoPlay(!m_autoPlay);
    else if (key == SettingsKey::loopPlay)
        setLoopPlay(!m_loopPlay);
    else if (key == SettingsKey::sequential) {
        // The switch and the autofill share one step, so the numbers it fills are announced
        // together with the switch.
        ModelUpdate update(*this);
        setSequential(!m_sequential);
        if (m_sequential)
            autofill();
    }
}

// ---- Window state -------------------------------------------------------------------------------------

void ConversionModel::setTableFocused(bool focused)
{
    ModelUpdate update(*this);
    assign(m_tableFocused, focused, fTableFocused);
}

void ConversionModel::setPicked(const QSet<QString> &ids)
{
    ModelUpdate update(*this);
    assign(m_picked, ids, fPicked);
}

void ConversionModel::setAskingToClear(bool asking)
{
    ModelUpdate update(*this);
    assign(m_askingToClear, asking, fAskingToClear);
}

void ConversionModel::setShowingDetail(bool showing)
{
    ModelUpdate update(*this);
    assign(m_showingDetail, showing, fShowingDetail);
}

void ConversionModel::setWriteBeside(bool on)
{
    ModelUpdate update(*this);
    assign(m_writeBeside, on, fWriteBeside);
}

void ConversionModel::setBesideIssue(const std::optional<QString> &issue)
{
    ModelUpdate update(*this);
    assign(m_besideIssue, issue, fBesideIssue);
}

void ConversionModel::setWriteBesideIssue(const QString &issue)
{
    setBesideIssue(issue.isEmpty() ? std::nullopt : std::optional<QString>(issue));
}

void ConversionModel::setClearableCount(int count)
{
    ModelUpdate update(*this);
    assign(m_clearableCount, count, fClearableCount);
}

std::optional<Item> ConversionModel::row(const QString &id) const
{
    const auto at = m_rowIndex.find(id);
    if (!at)
        return std::nullopt;
    return m_items.at(*at);
}

QStringList ConversionModel::rowIds() const
{
    QStringList ids;
    ids.reserve(m_items.size());
    for (const Item &item : m_items)
        ids << item.id;
    return ids;
}

void ConversionModel::setSelection(const QSet<QString> &ids)
{
    ModelUpdate update(*this);
    assign(m_selection, ids, fSelection);
}

void ConversionModel::setLastLog(const QString &text)
{
    ModelUpdate update(*this);
    m_notAddedNote = false;
    m_notAddedList.clear();
    assign(m_lastLog, text, fLastLog);
}

void ConversionModel::setProblem(const std::optional<QString> &problem)
{
    ModelUpdate update(*this);
    assign(m_problem, problem, fProblem);
}

void ConversionModel::setStandards(const QStringList &standards)
{
    ModelUpdate update(*this);
    assign(m_standards, standards, fStandards);
}

void ConversionModel::setFocusedRow(const std::optional<QString> &id)
{
    ModelUpdate update(*this);
    assign(m_focusedRow, id, fFocusedRow);
}

void ConversionModel::setDestination(const QString &folder)
{
    ModelUpdate update(*this);
    assign(m_destination, folder, fDestination);
}

void ConversionModel::setItems(const QList<Item> &items)
{
    // An equal list returns before touching anything, so an add's "Not added" note survives a call
    // that changes nothing.
    const qsizetype before = m_items.size();
    if (items == m_items)
        return;
    clearNotAddedNote();
    assign(m_items, items, fItems);
    // The index is rebuilt after every assignment so that row() and the id lookups match the new
    // table positions.
    m_rowIndex.assign(m_items);
    // fRowCount is marked apart from fItems so that a reorder does not trigger the write-beside
    // check. For example, reordering 3 rows marks fItems only, while going from 3 rows to 4 marks
    // both.
    if (m_items.size() != before)
        touch(fRowCount);
}

// ---- Derived values -----------------------------------------------------------------------------------

bool ConversionModel::interlacedStandard() const
{
    // Any lowercase "i" anywhere in the name counts; an uppercase "I" does not.
    return m_standard.contains(QLatin1Char('i'), Qt::CaseSensitive);
}

QList<OutputFormat> ConversionModel::offeredFormats() const
{
    // With no rows there is no input type to go by, so every format is offered.
    if (m_items.isEmpty())
        return OutputFormat::allCases();
    return OutputFormat::offered(m_inputType);
}

bool ConversionModel::hasTgaSeq() const
{
    return std::any_of(
        m_items.cbegin(), m_items.cend(), [](const Item &item) { return item.kind == Item::Kind::sequence; });
}

bool ConversionModel::hasAudio() const
{
    return std::any_of(m_items.cbegin(), m_items.cend(), [](const Item &item) { return item.hasAudio; });
}

bool ConversionModel::blocked() const
{
    return !m_problems.isEmpty() || m_problem.has_value() || m_besideIssue.has_value();
}

bool ConversionModel::canConvert() const
{
    return !m_items.isEmpty() && !blocked() && !m_scanning && !m_converting;
}

QString ConversionModel::effectiveDestination() const
{
    // The resolver gets every source path in table order on each call. When it finds no single
    // folder, the chosen destination is used even while writing beside.
    if (m_writeBeside && m_besideResolver) {
        QStringList sources;
        for (const Item &item : m_items)
            sources << item.path;
        if (const auto beside = m_besideResolver(sources))
            return *beside;
    }
    return m_destination;
}

std::optional<QString> ConversionModel::mode() const
{
    return m_format.bespokeMode();
}

bool ConversionModel::numberingSequentially() const
{
    return m_sequential && m_format.namesItemsBy() == OutputFormat::Naming::number;
}

// ---- Collaborators and command records ----------------------------------------------------------------

void ConversionModel::setBesideResolver(BesideResolver resolver)
{
    m_besideResolver = std::move(resolver);
}

void ConversionModel::setWriteBesideCheck(WriteBesideCheck check)
{
    m_writeBesideCheck = std::move(check);
}

void ConversionModel::setCommandHooks(CommandHooks hooks)
{
    m_hooks = std::move(hooks);
}

std::optional<QString> ConversionModel::playRowId() const
{
    // The set's own first element, whichever row of the table holds it (not the topmost one).
    const QSet<QString> &from = m_selection.isEmpty() ? m_picked : m_selection;
    // The selection wins whenever it is non-empty; the picks count only when nothing is selected.
    if (from.isEmpty())
        return std::nullopt;
    return *from.cbegin();
}

RemoveAction ConversionModel::removeAction()
{
    // The record is built from this model by BatchRecords; the model keeps no copy, so each call
    // gives a new record.
    return BatchRecords::removeAction(*this);
}

MoveAction ConversionModel::moveAction()
{
    return BatchRecords::moveAction(*this);
}

OpenAction ConversionModel::openAction()
{
    return BatchRecords::openAction(*this);
}

BatchCommands ConversionModel::batchCommands()
{
    return BatchRecords::batchCommands(*this);
}
