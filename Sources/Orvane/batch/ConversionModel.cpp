/*
 * Holds the state of a batch conversion window: the listed rows, their typed names, the stored
 * output settings, validation results and the progress of a run. Every change is turned into Qt
 * change signals. Each mutation opens a ModelUpdate, and when the outermost one closes, settle
 * announces the dirty fields and applies follow-up rules such as autofill and clearing stale
 * issues. It then starts any write-beside check and name validation once, on the settled state.
 * Scanning, validating and converting are coroutines that await the Engine and check a QPointer
 * afterwards; validate and convert also drop replies that a newer request has overtaken.
 */
#include "ConversionModel.h"
#include "ConvertJob.h"
#include "ErrorText.h"
#include "RowNames.h"
#include "SerialQueue.h"
#include "StatusLine.h"

#include "Orvane/engine/RowReordering.h"
#include "Orvane/engine/Trace.h"
#include "Orvane/platform/SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

// One step of changes to the model: the outermost step, when it ends, announces what changed and runs
// the follow-up rules (see ConversionModel::settle).
class ModelUpdate
{
public:
    // Every mutation path opens one of these and they may nest: the constructor calls begin, and
    // end settles only when m_depth returns to zero outside a settle. A setter called from inside
    // another step therefore adds to that step instead of announcing on its own.
    explicit ModelUpdate(ConversionModel &model)
        : m_model(model)
    {
        m_model.begin();
    }
    ~ModelUpdate() { m_model.end(); }
    // A copy would run the destructor, and so end(), twice for a single begin().
    ModelUpdate(const ModelUpdate &) = delete;
    ModelUpdate &operator=(const ModelUpdate &) = delete;

private:
    ConversionModel &m_model;
};

namespace {

// The input type a scan reports when the paths mix files read from a desk with files written to
// one; applyScan refuses the whole reply on it.
const QString mixedError = QStringLiteral("mixed_error");
// The problem a failed validation sets begins "Could not check the output names: ", which starts
// with this prefix, so startsWith recognises that problem and later validations can clear it
// without touching other problems.
const QString couldNotCheck = QStringLiteral("Could not check");

// The folder's own name, as the closing message shows it.
QString folderName(const QString &folder)
{
    // cleanPath drops a trailing separator, so "/out/clips/" gives "clips" rather than an empty
    // name.
    QString path = QDir::cleanPath(folder);
    return QFileInfo(path).fileName();
}

} // namespace

ConversionModel::ConversionModel(SettingsStore &settings, Engine::Locator locate, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_engine(new Engine(std::move(locate), this))
    , m_adds(new SerialQueue(this))
    , m_destination(defaultDestination())
{
    readSettings();
    // The derived status values are cached right after the settings are read, so the first settle
    // compares against the starting state and emits statusChanged only on a real difference.
    m_lastStatus = status();
    m_lastDetail = detail();
    m_lastHasDetail = hasDetail();
    m_lastBlocked = blocked();
    m_lastCanConvert = canConvert();
    // A change written to the store by anyone flows through settingChanged, just like one made by
    // this model's setters.
    connect(&m_settings, &SettingsStore::changed, this, &ConversionModel::settingChanged);
}

ConversionModel::~ConversionModel() = default;

QString ConversionModel::defaultDestination()
{
    // Takes the first Movies location; with none, output goes straight to the home folder rather
    // than to a subfolder of it.
    const QString movies = QStandardPaths::standardLocations(QStandardPaths::MoviesLocation).value(0);
    if (movies.isEmpty())
        return QDir::homePath();
    return QDir(movies).filePath(QStringLiteral("Orvane Out"));
}

// ---- Change bookkeeping -------------------------------------------------------------------------------

template<typename T>
void ConversionModel::assign(T &field, const T &value, Field which)
{
    // The equality guard means a setter given the current value marks nothing dirty, so no signal
    // fires and no follow-up rule runs.
    if (field == value)
        return;
    field = value;
    touch(which);
}

void ConversionModel::end()
{
    // While settle runs, m_settling stops the steps opened by follow-up rules from starting a
    // second, nested settle; their changes stay in m_dirty for the loop's next round.
    if (--m_depth == 0 && !m_settling)
        settle();
}

// Announces the changed fields and runs the rules that follow them, until nothing changes any more. The
// validation and the write-beside check that the rules ask for start once, after the state has settled,
// so that they see the whole step's result.
void ConversionModel::settle()
{
    // Slots connected to the announced signals may delete the model, so every return to this
    // object after an emit goes through this guard.
    const QPointer<ConversionModel> self(this);
    m_settling = true;
    quint64 announced = 0;
    bool checkBeside = false;
    bool checkThenValidate = false;
    // Dirty fields come first, then the write-beside check, then validation, and each round starts
    // again from the top so anything they change is announced before the next kind of work.
    // Example: setFormat marks fFormat; round 0 announces it, clears issues and problems,
    // autofills and asks for validation; round 1 announces those changes; round 2 starts the
    // write-beside check; round 3 validates. The loop stops after 64 rounds at most.
    for (int round = 0; round < 64; ++round) {
        if (m_dirty) {
            const quint64 fields = std::exchange(m_dirty, 0);
            announced |= fields;
            announce(fields);
            if (!self)
                return;
            if (fields & (fFormat | fRowCount | fStandard))
                checkBeside = true;
            // writeBeside alters the effective destination that validation sends, so its check is
            // followed by a fresh validation once the check has finished.
            if (fields & fWriteBeside)
                checkThenValidate = true;
            followUp(fields);
            continue;
        }
        if (checkBeside || checkThenValidate) {
            // Both flags collapse into a single check; the revalidation after it is requested only
            // when writeBeside itself changed.
            const bool thenValidate = checkThenValidate;
            checkBeside = checkThenValidate = false;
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

    // Status, detail and the block flags are computed from several fields and have no dirty bit of
    // their own, so they are compared with the values cached at the end of the previous settle.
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
    // changed fires once per settled step, after the per-field signals and statusChanged, so a
    // listener for it sees the final state.
    if (self && (announced || derivedChanged))
        emit changed();
}

void ConversionModel::announce(quint64 fields)
{
    const QPointer<ConversionModel> self(this);
    // Signals fire in this table's order. fRowCount has no entry: it only steers settle towards
    // the write-beside check. m_done and m_total share fProgress, so one progressChanged covers
    // both.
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
    // The rules run inside their own step. Because settle is already running, that step's end only
    // lowers the depth, and whatever the rules change waits in m_dirty for the next round.
    ModelUpdate update(*this);
    if (fields & fSelection) {
        Trace::log(QStringLiteral("table selection changed to %1 row(s)").arg(m_selection.size()));
        // A non-empty table selection clears the picked set.
        if (!m_selection.isEmpty())
            assign(m_picked, {}, fPicked);
    }
    if (fields & fFormat) {
        // Issues and problems were reported for the old format's names and stay cleared until the
        // new validation answers.
        assign(m_issues, {}, fIssues);
        assign(m_problems, {}, fProblems);
    }
    // Autofill runs when rows or the format change, or when sequential numbering has just been
    // turned on; turning it off leaves the names as they are.
    if (fields & (fItems | fFormat) || (fields & fSequential && m_sequential))
        autofill();
    // Any change to what validate would send asks for a new validation, which settle defers to the
    // end of the step.
    if (fields & (fItems | fFormat | fValues | fDestination))
        revalidate();
}

void ConversionModel::runWriteBesideCheck(bool thenRevalidate)
{
    // The returned task is not awaited, so settle goes on without waiting for the check to finish.
    writeBesideCheckTask(thenRevalidate);
}

QCoro::Task<> ConversionModel::writeBesideCheckTask(bool thenRevalidate)
{
    const QPointer<ConversionModel> self(this);
    // Without a check installed, the coroutine goes straight to the optional revalidation.
    if (m_writeBesideCheck) {
        // The check is copied before awaiting, so a setWriteBesideCheck call while it waits does
        // not replace the one in progress. Errors it throws are swallowed, so the revalidation
        // below still runs.
        const WriteBesideCheck check = m_writeBesideCheck;
        try {
            co_await check();
        } catch (...) { }
    }
    // Revalidating here rather than in settle lets validation see the state the check left behind.
    if (self && thenRevalidate)
        self->revalidate();
}

// ---- Stored settings ----------------------------------------------------------------------------------

void ConversionModel::readSettings()
{
    // The fields are set directly, without marking them dirty, because this runs from the
    // constructor before anyone can listen.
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
    // The value is read back from the store rather than taken from a caller, so the model holds
    // whatever the store reports. A key not listed here changes nothing.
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
void ConversionModel::setFormat(OutputFormat format)
{
    // The setter's own step groups the store write and the re-read into one announcement. If the
    // store emits changed for the write, settingChanged runs twice, and the second assign finds
    // the value already equal.
    ModelUpdate update(*this);
    if (format != m_format)
        m_settings.setFormat(format);
    settingChanged(SettingsKey::format);
}

void ConversionModel::setStandard(const QString &standard)
{
    ModelUpdate update(*this);
    if (standard != m_standard)
        m_settings.setStandard(standard);
    settingChanged(SettingsKey::standard);
}

void ConversionModel::setMovFPS(const QString &fps)
{
    ModelUpdate update(*this);
    if (fps != m_movFPS)
        m_settings.setMovFPS(fps);
    settingChanged(SettingsKey::movFPS);
}

void ConversionModel::setFieldOrder(const QString &order)
{
    ModelUpdate update(*this);
    if (order != m_fieldOrder)
        m_settings.setFieldOrder(order);
    settingChanged(SettingsKey::fieldOrder);
}

void ConversionModel::setIncludeAudio(bool on)
{
    ModelUpdate update(*this);
    if (on != m_includeAudio)
        m_settings.setIncludeAudio(on);
    settingChanged(SettingsKey::includeAudio);
}

void ConversionModel::setIgnoreKey(bool on)
{
    ModelUpdate update(*this);
    if (on != m_ignoreKey)
        m_settings.setIgnoreKey(on);
    settingChanged(SettingsKey::ignoreKey);
}

void ConversionModel::setAutoPlay(bool on)
{
    ModelUpdate update(*this);
    if (on != m_autoPlay)
        m_settings.setAutoPlay(on);
    settingChanged(SettingsKey::autoPlay);
}

void ConversionModel::setLoopPlay(bool on)
{
    ModelUpdate update(*this);
    if (on != m_loopPlay)
        m_settings.setLoopPlay(on);
    settingChanged(SettingsKey::loopPlay);
}

void ConversionModel::setTgaInterlaced(bool on)
{
    ModelUpdate update(*this);
    if (on != m_tgaInterlaced)
        m_settings.setTgaInterlaced(on);
    settingChanged(SettingsKey::tgaInterlaced);
}

void ConversionModel::setSequential(bool on)
{
    ModelUpdate update(*this);
    if (on != m_sequential)
        m_settings.setSequential(on);
    settingChanged(SettingsKey::sequential);
}

void ConversionModel::setDestinationBookmark(const std::optional<QByteArray> &bookmark)
{
    ModelUpdate update(*this);
    // An absent bookmark removes the stored key instead of storing an empty value.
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
    // Keys other than these five are ignored.
    if (key == SettingsKey::includeAudio)
        setIncludeAudio(!m_includeAudio);
    else if (key == SettingsKey::ignoreKey)
        setIgnoreKey(!m_ignoreKey);
    else if (key == SettingsKey::autoPlay)
        setAutoPlay(!m_autoPlay);
    else if (key == SettingsKey::loopPlay)
        setLoopPlay(!m_loopPlay);
    else if (key == SettingsKey::sequential) {
        // The step keeps the flag change and the immediate autofill in one announcement; followUp
        // autofills once more after fSequential is announced.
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
    // An empty text clears the issue, so it no longer blocks conversion.
    setBesideIssue(issue.isEmpty() ? std::nullopt : std::optional<QString>(issue));
}

void ConversionModel::setClearableCount(int count)
{
    ModelUpdate update(*this);
    assign(m_clearableCount, count, fClearableCount);
}

std::optional<Item> ConversionModel::row(const QString &id) const
{
    // Linear search; the first row with the id wins, and an unknown id gives no value.
    for (const Item &item : m_items)
        if (item.id == id)
            return item;
    return std::nullopt;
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
    // Has no step of its own: it is called from applyScan, removeSelected and move, which already
    // hold one. fRowCount is touched only when the length changes, so a reorder that keeps three
    // rows does not start the write-beside check.
    const qsizetype before = m_items.size();
    assign(m_items, items, fItems);
    if (m_items.size() != before)
        touch(fRowCount);
}

// ---- Derived values -----------------------------------------------------------------------------------

bool ConversionModel::interlacedStandard() const
{
    // Any lowercase i in the standard's name counts, so a name like 1080i50 is treated as
    // interlaced and 1080p25 is not.
    return m_standard.contains(QLatin1Char('i'), Qt::CaseSensitive);
}

QList<OutputFormat> ConversionModel::offeredFormats() const
{
    // With no rows loaded there is no input type to restrict by, so every format is offered.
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
    // Any one of the three kinds of problem blocks conversion; canConvert and the derived status
    // both rely on this.
    return !m_problems.isEmpty() || m_problem.has_value() || m_besideIssue.has_value();
}

bool ConversionModel::canConvert() const
{
    return !m_items.isEmpty() && !blocked() && !m_scanning && !m_converting;
}

QString ConversionModel::effectiveDestination() const
{
    // The resolver gets every row's source path. When writing beside is off, no resolver is set,
    // or the resolver returns nothing, the chosen destination folder is used.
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
    // No value means the format takes no typed names; setField then ignores edits, and validate
    // has nothing to check.
    return m_format.bespokeMode();
}

bool ConversionModel::numberingSequentially() const
{
    return m_sequential && m_format.namesItemsBy() == OutputFormat::Naming::number;
}

// ---- Names and numbers --------------------------------------------------------------------------------

QString ConversionModel::raw(const Item &row) const
{
    return raw(row.id);
}

QString ConversionModel::raw(const QString &id) const
{
    return m_values.text(mode(), id);
}

void ConversionModel::setField(const QString &id, const QString &text)
{
    // Without a mode the format takes no names, so the typed text is dropped.
    const auto current = mode();
    if (!current)
        return;
    ModelUpdate update(*this);
    // In clip-name formats the text is corrected before storing, so the row holds the corrected
    // form rather than the raw keystrokes.
    const QString stored = m_format.namesItemsBy() == OutputFormat::Naming::clipName
                               ? RowNames::correctedClipName(text)
                               : text;
    if (m_values.set(*current, id, stored))
        touch(fValues);
    // Editing the first row under sequential numbering refills the rows after it from the new
    // first value.
    if (m_sequential && !m_items.isEmpty() && m_items.first().id == id)
        fillFromFirst();
}

QString ConversionModel::savesAs(const Item &row) const
{
    return m_format.previewName(raw(row), row.name);
}

QList<Item> ConversionModel::editableRows() const
{
    // Under sequential numbering only the first row's name is typed and the others follow from it,
    // so focus has nowhere else to go.
    if (numberingSequentially())
        return m_items.mid(0, 1);
    return m_items;
}

bool ConversionModel::moveFocus(const QString &fromId, bool forward)
{
    const QList<Item> rows = editableRows();
    qsizetype at = -1;
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (rows.at(i).id == fromId)
            at = i;
    // Returns false when the row is not editable or the move would leave the list, so the key is
    // reported as not handled.
    if (at < 0)
        return false;
    const qsizetype target = forward ? at + 1 : at - 1;
    if (target < 0 || target >= rows.size())
        return false;
    setFocusedRow(rows.at(target).id);
    return true;
}

bool ConversionModel::tabWalk(const QString &fromId,
                              int key,
                              Qt::KeyboardModifiers modifiers,
                              const QString &text)
{
    // Back-tab may arrive as this text instead of as a key code, and Shift with Tab also counts as
    // moving backward.
    const bool backTab = text == QStringLiteral("\u0019");
    if (key != Qt::Key_Tab && key != Qt::Key_Backtab && !backTab)
        return false;
    const bool backward = backTab || key == Qt::Key_Backtab || modifiers.testFlag(Qt::ShiftModifier);
    return moveFocus(fromId, !backward);
}

void ConversionModel::autofill()
{
    if (!numberingSequentially() || m_items.isEmpty())
        return;
    ModelUpdate update(*this);
    const QStringList ids = rowIds();
    const QString current = *mode();
    // seedFirst and fillFromFirst each report whether they changed anything, and one touch covers
    // both.
    bool changed = m_values.seedFirst(ids, current);
    changed |= m_values.fillFromFirst(ids, current);
    if (changed)
        touch(fValues);
}

void ConversionModel::fillFromFirst()
{
    if (!numberingSequentially() || m_items.isEmpty())
        return;
    ModelUpdate update(*this);
    if (m_values.fillFromFirst(rowIds(), *mode()))
        touch(fValues);
}

// ---- Rows ---------------------------------------------------------------------------------------------

QCoro::Task<> ConversionModel::add(const QList<QUrl> &urls)
{
    // Each URL becomes a local path, and the path-based overload does the rest.
    QStringList paths;
    for (const QUrl &url : urls)
        paths << url.toLocalFile();
    return add(paths);
}

QCoro::Task<> ConversionModel::add(QStringList paths)
{
    const QPointer<ConversionModel> self(this);
    {
        ModelUpdate update(*this);
        // The counter and the scanning flag rise before the queue wait, so the window shows
        // scanning even while this add waits behind another.
        ++m_addsInLine;
        assign(m_scanning, true, fScanning);
    }
    // One scan at a time, each with the input type the one before it left: two overlapping adds could
    // otherwise each be accepted against the old type and put reading from a desk and writing to one
    // into the same batch.
    co_await m_adds->turn();
    if (!self)
        co_return;

    std::optional<ScanResult> reply;
    std::exception_ptr failure;
    try {
        reply = co_await m_engine->scan(paths, m_inputType);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    {
        ModelUpdate update(*this);
        if (reply)
            applyScan(*reply);
        else
            assign(m_problem, std::optional<QString>(ErrorText::describe(failure)), fProblem);
        // Scanning ends only when the last queued add finishes: with two adds in line the counter
        // drops from 2 to 1 after the first, keeping the flag on, and from 1 to 0 after the
        // second.
        if (--m_addsInLine == 0)
            assign(m_scanning, false, fScanning);
    }
    // Leaving the queue lets the next waiting add start its scan.
    m_adds->leave();
}

void ConversionModel::applyScan(const ScanResult &reply)
{
    // A mixed reply adds nothing. The wording depends on whether the list was empty, and it names
    // the refused files only when they clash with rows already loaded.
    if (reply.inputType == mixedError) {
        const QString refusal
            = m_items.isEmpty()
                  ? QStringLiteral("Those files cannot be converted in one batch: SWS and EIF files are read "
                                   "FROM a desk, while clips, sequences and stills are written TO one.")
                  : QStringLiteral("Not added. ") + RowNames::refusedNames(reply.items)
                        + QStringLiteral(" cannot share a batch with what is already loaded: reading from a "
                                         "desk and writing to one are separate jobs.");
        assign(m_problem, std::optional<QString>(refusal), fProblem);
        return;
    }

    // Example: with A and B listed and a reply of A, C, C, fresh holds only C, and the log reads
    // "3 scanned, 1 new, list had 2".
    const QStringList listed = rowIds();
    const QSet<QString> listedIds(listed.cbegin(), listed.cend());
    QList<Item> fresh;
    QSet<QString> freshIds;
    for (const Item &item : reply.items) {
        // An id the engine repeats within one reply is kept once, at its first place.
        if (listedIds.contains(item.id) || freshIds.contains(item.id))
            continue;
        fresh << item;
        freshIds.insert(item.id);
    }
    Trace::log(QStringLiteral("add: %1 scanned, %2 new, list had %3")
                   .arg(reply.items.size())
                   .arg(fresh.size())
                   .arg(listed.size()));
    // State still held under a new row's id, such as a status, an issue or a typed name, is
    // dropped so that the row starts blank.
    forget(freshIds);
    setItems(m_items + fresh);
    // Focus moves to the table only when a row was actually added.
    if (!fresh.isEmpty())
        assign(m_tableFocused, true, fTableFocused);
    // The reply's input type replaces the model's, and a successful scan clears any earlier
    // problem, including a refusal.
    assign(m_inputType, reply.inputType, fInputType);
    assign(m_problem, std::optional<QString>(), fProblem);
    // Nothing new from a non-empty reply means every path was already listed, and the log says so
    // rather than staying silent.
    if (fresh.isEmpty() && !reply.items.isEmpty()) {
        assign(m_lastLog,
               reply.items.size() == 1 ? reply.items.first().name + QStringLiteral(" is already in the list.")
                                       : QStringLiteral("Those are already in the list."),
               fLastLog);
    }
    // If the new input type no longer offers the current format, the first offered one is chosen
    // and stored as a setting.
    const QList<OutputFormat> offered = offeredFormats();
    if (!offered.isEmpty() && !offered.contains(m_format))
        setFormat(offered.first());
}

void ConversionModel::removeSelected()
{
    ModelUpdate update(*this);
    Trace::log(QStringLiteral("remove %1 of %2 row(s)").arg(m_selection.size()).arg(m_items.size()));
    const QSet<QString> gone = m_selection;
    QList<Item> kept;
    for (const Item &item : m_items)
        if (!gone.contains(item.id))
            kept << item;
    // Kept rows stay in their table order.
    setItems(kept);
    forget(gone);
    assign(m_selection, {}, fSelection);
    // An emptied list resets the input type, the problems and every typed value, so the next add
    // starts fresh and every format is offered again.
    if (m_items.isEmpty()) {
        assign(m_inputType, QString(), fInputType);
        assign(m_problem, std::optional<QString>(), fProblem);
        assign(m_problems, {}, fProblems);
        if (m_values.clear())
            touch(fValues);
    }
    // Renumbers the remaining rows when sequential numbering is on.
    autofill();
}

void ConversionModel::forget(const QSet<QString> &ids)
{
    ModelUpdate update(*this);
    QStringList names;
    for (const QString &id : ids)
        names << RowNames::lastComponent(id);
    Trace::log(QStringLiteral("forget %1 row(s): ").arg(ids.size()) + names.join(QStringLiteral(", ")));
    // Per-row state lives in separate maps keyed by id, and each map that loses an entry is marked
    // changed on its own.
    if (m_values.forget(ids))
        touch(fValues);
    for (const QString &id : ids) {
        if (m_issues.remove(id))
            touch(fIssues);
        if (m_rowStatus.remove(id))
            touch(fRowStatus);
        if (m_rowError.remove(id))
            touch(fRowError);
        if (m_written.remove(id))
            touch(fWritten);
        if (m_picked.remove(id))
            touch(fPicked);
    }
}

// Only output results are cleared: done rows lose their status along with the written output,
// while rows marked error keep their status and message.
void ConversionModel::forgetOutputs(const QSet<QString> &ids)
{
    ModelUpdate update(*this);
    for (const QString &id : ids) {
        if (m_written.remove(id))
            touch(fWritten);
        if (m_picked.remove(id))
            touch(fPicked);
        if (m_rowStatus.value(id) == QLatin1String("done")) {
            m_rowStatus.remove(id);
            touch(fRowStatus);
        }
    }
}

QString ConversionModel::refusedNames(const QList<Item> &rows)
{
    return RowNames::refusedNames(rows);
}

void ConversionModel::move(const QSet<QString> &ids, qint64 to)
{
    if (ids.isEmpty())
        return;
    ModelUpdate update(*this);
    // The first row's number is read before reordering, so the row that ends up first takes over
    // that number. Example: if the first row reads 12 and the third row is moved to the top, the
    // moved row gets 12 and fillFromFirst sets the others from it.
    const std::optional<qint64> firstNumber
        = m_items.isEmpty() ? std::nullopt : TypedNames::readNumber(raw(m_items.first()));
    const QStringList before = rowIds();
    const QStringList after = reorderedIDs(before, ids, to);
    // An unchanged order returns before touching anything; the step still closes normally.
    if (after == before)
        return;

    QHash<QString, Item> byId;
    for (const Item &item : m_items)
        byId.insert(item.id, item);
    QList<Item> moved;
    QStringList names;
    for (const QString &id : after) {
        moved << byId.value(id);
        names << byId.value(id).name;
    }
    setItems(moved);
    Trace::log(QStringLiteral("moved -> ") + names.join(QStringLiteral(", ")));
    if (numberingSequentially() && firstNumber) {
        if (m_values.setNumber(after.first(), *firstNumber))
            touch(fValues);
        fillFromFirst();
    }
    // This is deferred to the end of the step, because m_depth is above zero here.
    revalidate();
}

bool ConversionModel::canMoveSelection(int step) const
{
    // stepTarget gives no value when the selection cannot move by that step, which makes this
    // false.
    return stepTarget(rowIds(), m_selection, step).has_value();
}

void ConversionModel::moveSelection(int step)
{
    if (const auto target = stepTarget(rowIds(), m_selection, step))
        move(m_selection, *target);
}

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
    // Each validation takes a rising sequence number; m_validationApplied holds the newest one
    // whose result has been applied.
    const quint64 sequence = ++m_validationsStarted;
    const std::optional<QString> sentMode = mode();
    // With nothing to check, the result is applied at once, and raising m_validationApplied makes
    // any reply still in flight from an earlier request count as stale.
    if (!sentMode || m_items.isEmpty()) {
        ModelUpdate update(*this);
        m_validationApplied = std::max(m_validationApplied, sequence);
        assign(m_issues, {}, fIssues);
        assign(m_problems, {}, fProblems);
        // A format without names has nothing left to check, so an earlier failure to check no longer
        // stands in the way.
        if (!sentMode && m_problem && m_problem->startsWith(couldNotCheck))
            assign(m_problem, std::optional<QString>(), fProblem);
        co_return;
    }

    // The ids are kept so that the reply's codes, which come back by position, can be matched to
    // rows.
    const QStringList sentIds = rowIds();
    QStringList entries;
    for (const Item &item : m_items)
        entries << raw(item);
    std::optional<Validation> reply;
    std::exception_ptr failure;
    try {
        reply = co_await m_engine->validate(*sentMode, effectiveDestination(), entries);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Replies may come in any order: one that a newer validation has already overtaken is stale.
    if (m_validationApplied > sequence)
        co_return;

    ModelUpdate update(*this);
    // A failed request still counts as applied, so an older reply arriving later cannot overwrite
    // the error.
    if (!reply) {
        m_validationApplied = sequence;
        assign(m_problem,
               std::optional<QString>(QStringLiteral("Could not check the output names: ")
                                      + ErrorText::describe(failure)),
               fProblem);
        co_return;
    }
    // If the rows or the mode changed while waiting, the reply describes a list that no longer
    // exists and is dropped without being marked applied.
    if (mode() != sentMode || rowIds() != sentIds)
        co_return;
    m_validationApplied = sequence;
    QHash<QString, QString> issues;
    // Codes pair with rows by position, and an empty code means no issue; surplus codes or rows
    // are ignored. Example: ids a, b, c with codes empty, dup, empty give a single issue, b mapped
    // to dup.
    for (qsizetype i = 0; i < sentIds.size() && i < reply->codes.size(); ++i)
        if (!reply->codes.at(i).isEmpty())
            issues.insert(sentIds.at(i), reply->codes.at(i));
    assign(m_issues, issues, fIssues);
    assign(m_problems, reply->problems, fProblems);
    // A successful answer lifts an earlier could-not-check problem but leaves any other problem in
    // place.
    if (m_problem && m_problem->startsWith(couldNotCheck))
        assign(m_problem, std::optional<QString>(), fProblem);
}

// ---- Conversion run -----------------------------------------------------------------------------------

ArgMap ConversionModel::job() const
{
    // Rows go in table order with their typed text, and the job carries the effective destination,
    // so writing beside the sources is sent as the resolved folder.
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
    // A format without a mode sends an empty mode string.
    job.mode = mode().value_or(QString());
    job.inputType = m_inputType;
    job.movFPS = m_movFPS;
    job.fieldOrder = m_fieldOrder;
    return job.args();
}

QCoro::Task<> ConversionModel::convert()
{
    const QPointer<ConversionModel> self(this);
    // Each run takes a new number; events and the final reply of an older run compare against it
    // and are ignored.
    const quint64 run = ++m_run;
    QString folder;
    ArgMap args;
    {
        ModelUpdate update(*this);
        // m_runOpen stays true until the reply arrives, and only during that time may log events
        // update the last log line.
        m_runOpen = true;
        assign(m_converting, true, fConverting);
        assign(m_rowStatus, {}, fRowStatus);
        assign(m_rowError, {}, fRowError);
        assign(m_written, {}, fWritten);
        assign(m_done, qint64(0), fProgress);
        // Progress starts at 0 of the row count until the engine reports its own numbers.
        assign(m_total, qint64(m_items.size()), fProgress);
        // The client calls the handler on this thread, in the order the engine wrote its lines, so
        // every event is applied in its place among the others.
        m_engine->onEvent([self, run](const BridgeEvent &event) {
            if (self)
                self->applyEvent(run, event);
        });
        // The folder is fixed before the run starts, so the closing message names where this run
        // wrote even if writeBeside or the destination change meanwhile.
        folder = effectiveDestination();
        args = job();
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
    // This is closed before the closing message is applied; applyEvent checks it to keep later log
    // lines out.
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
        const QString text = ErrorText::describe(failure);
        assign(m_problem, std::optional<QString>(text), fProblem);
        // The run is over: no row may go on showing work in progress.
        for (auto it = m_rowStatus.begin(); it != m_rowStatus.end(); ++it) {
            if (it.value() != QLatin1String("converting"))
                continue;
            it.value() = QStringLiteral("error");
            m_rowError.insert(it.key(), text);
            touch(fRowStatus | fRowError);
        }
    }
    // This is deferred until the step ends, because this coroutine holds an open update.
    revalidate();
    assign(m_converting, false, fConverting);
    // Writing beside the sources lasts for one run: it is switched off, and its issue cleared,
    // after every run that is still current, whether it succeeded or failed.
    assign(m_writeBeside, false, fWriteBeside);
    assign(m_besideIssue, std::optional<QString>(), fBesideIssue);
}

void ConversionModel::applyEvent(quint64 run, const BridgeEvent &event)
{
    // An event from an earlier run can arrive after a newer run has reset the rows, so it is
    // dropped.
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
        // value() returns an empty string for a missing id, so contains is checked as well;
        // otherwise a first event with an empty status would look unchanged and never be stored.
        if (m_rowStatus.value(event.id) != event.status || !m_rowStatus.contains(event.id)) {
            m_rowStatus.insert(event.id, event.status);
            touch(fRowStatus);
        }
        if (event.status == QLatin1String("error")) {
            // An error without a message is recorded as "failed".
            const QString message = event.message.value_or(QStringLiteral("failed"));
            if (m_rowError.value(event.id) != message || !m_rowError.contains(event.id)) {
                m_rowError.insert(event.id, message);
                touch(fRowError);
            }
        }
        // Only an event that names a non-empty path records a written output, and its detail
        // defaults to empty.
        if (event.path && !event.path->isEmpty()) {
            const WrittenOutput output {*event.path, event.detail.value_or(QString()), event.isFolder};
            if (m_written.value(event.id) != output || !m_written.contains(event.id)) {
                m_written.insert(event.id, output);
                touch(fWritten);
            }
        }
        break;
    case BridgeEvent::Kind::progress:
        // Both counts share one field bit, so a progress event produces at most one
        // progressChanged.
        assign(m_done, event.done, fProgress);
        assign(m_total, event.total, fProgress);
        break;
    }
}

bool ConversionModel::showsProgress() const
{
    // No progress is shown before the engine reports a total, even while converting.
    return m_converting && m_total > 0;
}

QString ConversionModel::progressText() const
{
    // For example, 3 done out of 10 reads "3 of 10".
    return QStringLiteral("%1 of %2").arg(m_done).arg(m_total);
}

void ConversionModel::stop()
{
    // The cancel task is not awaited, and a failure to cancel is swallowed.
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
    // A snapshot of the fields the status line needs; status, detail and hasDetail each build
    // their own.
    StatusLine line;
    line.converting = model.converting();
    line.scanning = model.scanning();
    line.besideIssue = model.besideIssue();
    line.problem = model.problem();
    line.problems = model.problems();
    line.lastLog = model.lastLog();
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
    // Both are unordered sets; the first in table order is taken so that the choice is stable.
    const QSet<QString> &from = m_selection.isEmpty() ? m_picked : m_selection;
    for (const Item &item : m_items)
        if (from.contains(item.id))
            return item.id;
    // A selected or picked id with no matching row is still returned, taken from the set in no set
    // order; playSelected then finds no row for it and plays nothing.
    if (!from.isEmpty())
        return *from.cbegin();
    return std::nullopt;
}

RemoveAction ConversionModel::removeAction()
{
    RemoveAction record;
    // Each record captures a QPointer, so a record that outlives the model does nothing when run.
    record.run = [self = QPointer<ConversionModel>(this)] {
        if (self && !self->m_selection.isEmpty())
            self->removeSelected();
    };
    return record;
}

MoveAction ConversionModel::moveAction()
{
    const QPointer<ConversionModel> self(this);
    MoveAction record;
    record.canRun = [self](int step) { return self && self->canMoveSelection(step); };
    record.run = [self](int step) {
        if (self)
            self->moveSelection(step);
    };
    return record;
}

OpenAction ConversionModel::openAction()
{
    OpenAction record;
    record.run = [self = QPointer<ConversionModel>(this)] {
        if (self && self->m_hooks.openPanel)
            self->m_hooks.openPanel();
    };
    return record;
}

BatchCommands ConversionModel::batchCommands()
{
    const QPointer<ConversionModel> self(this);
    // The record's flags are a snapshot taken now, while its closures act on the model as it is
    // when they run.
    const auto playId = playRowId();
    BatchCommands record;
    record.hasItems = !m_items.isEmpty();
    record.hasSelection = !m_selection.isEmpty();
    record.converting = m_converting;
    record.canConvert = canConvert();
    record.convert = [self] {
        if (self)
            self->convert();
    };
    record.stop = [self] {
        if (self)
            self->stop();
    };
    record.openFiles = [self] {
        if (self && self->m_hooks.openPanel)
            self->m_hooks.openPanel();
    };
    record.revealDestination = [self] {
        if (self && self->m_hooks.revealDestination)
            self->m_hooks.revealDestination();
    };
    record.clearDestination = [self] {
        if (self && self->m_hooks.clearDestination)
            self->m_hooks.clearDestination();
    };
    // While a run writes into it, the destination is not listed at all.
    record.canClearDestination
        = !m_converting && m_hooks.destinationHasEntries && m_hooks.destinationHasEntries();
    record.playSelected = [self] {
        if (!self || !self->m_hooks.openInPlayer)
            return;
        if (const auto id = self->playRowId())
            if (const auto item = self->row(*id))
                self->m_hooks.openInPlayer(*item);
    };
    // Play is offered only when the chosen row already has a written output from a run.
    record.canPlaySelected = playId && m_written.contains(*playId);
    record.formats = offeredFormats();
    record.format = m_format;
    record.setFormat = [self](OutputFormat format) {
        if (self)
            self->setFormat(format);
    };
    record.standards = m_standards;
    record.standard = m_standard;
    record.setStandard = [self](const QString &standard) {
        if (self)
            self->setStandard(standard);
    };
    record.interlacedStandard = interlacedStandard();
    record.tgaInterlaced = m_tgaInterlaced;
    record.fieldOrder = m_fieldOrder;
    record.setFieldOrder = [self](const QString &order) {
        if (self)
            self->setFieldOrder(order);
    };
    record.includeAudio = m_includeAudio;
    record.ignoreKey = m_ignoreKey;
    record.autoPlay = m_autoPlay;
    record.loopPlay = m_loopPlay;
    record.sequential = m_sequential;
    record.toggle = [self](const QString &key) {
        if (self)
            self->toggle(key);
    };
    return record;
}
