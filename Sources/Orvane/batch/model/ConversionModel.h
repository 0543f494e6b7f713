#pragma once

#include "RowIndex.h"
#include "TypedNames.h"
#include "WrittenOutput.h"

#include "Orvane/app/BatchCommands.h"
#include "Orvane/app/MoveAction.h"
#include "Orvane/app/OpenAction.h"
#include "Orvane/app/RemoveAction.h"
#include "Orvane/engine/BridgeEvent.h"
#include "Orvane/engine/Engine.h"
#include "Orvane/engine/Item.h"
#include "Orvane/engine/OutputFormat.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QTimer;
class SerialQueue;
class SettingsStore;

// The state and behaviour of one batch conversion window, without widgets: the rows and everything kept
// per row (typed names and numbers per naming mode, validation codes, the last run's statuses, errors and
// outputs, picked output chips), the window's own engine client, the run, the status line and the
// command records the window publishes. The stored settings are read and written through a
// SettingsStore shared by every window, so a change made in one window shows in all of them.
//
// Every setter and action emits the change signal of each field it really changed (never for an equal
// value), then `changed()` once; derived values (status, blocked, …) are announced by `statusChanged()`
// and `changed()`. After each change the window's follow-up rules run, as the window's change hooks: new
// or reordered rows are numbered and revalidated, a new format empties the validation results and
// renumbers and revalidates, typed texts and a new destination revalidate, and the write-beside check
// (when one is installed) runs for a new format, standard, row count or write-beside switch. The
// validations asked for within one step start once, when the step has settled, so they check its result.
//
// The destination folder, its watcher, the write-beside check and the start-up tasks live elsewhere and
// reach the model through setDestination(), setBesideResolver(), setWriteBesideCheck(),
// setBesideIssue(), setStandards() and revalidate().
//
// Lives on the main thread, like its engine client; asynchronous actions are coroutines that suspend on
// the engine and guard the model's life after every wait.
class ConversionModel : public QObject
{
    Q_OBJECT

public:
    // Finds the folder beside the sources for writing beside them (sources' paths in table order), or
    // none when there is no single such folder.
    using BesideResolver = std::function<std::optional<QString>(const QStringList &sourcePaths)>;
    // The write-beside check: sets besideIssue() through the model; awaited before a revalidation when
    // the write-beside switch changes.
    using WriteBesideCheck = std::function<QCoro::Task<>()>;

    // What the window's other parts supply to the command records.
    struct CommandHooks
    {
        // Shows the open panel and adds what was chosen (File > Open…, the OpenAction).
        std::function<void()> openPanel {};
        std::function<void()> revealDestination {};
        // Asks for confirmation before clearing the destination.
        std::function<void()> clearDestination {};
        // Whether the destination holds entries to clear (asked only while not converting).
        std::function<bool()> destinationHasEntries {};
        // Hands a row's written output to the player.
        std::function<void(const Item &row)> openInPlayer {};
    };

    // A model with an engine client of its own (found with `locate`, or the standard discovery when
    // empty) on the given settings store.
    explicit ConversionModel(SettingsStore &settings, Engine::Locator locate = {}, QObject *parent = nullptr);
    ~ConversionModel() override;

    // The folder a window starts with: "Orvane Out" in the user's videos folder, or inside the home
    // folder when there is none (DestinationFolder::defaultDestination). Nothing is created.
    static QString defaultDestination();

    Engine &engine() { return *m_engine; }
    SettingsStore &settings() const { return m_settings; }

    // ---- Window state ------------------------------------------------------------------------------
    bool tableFocused() const { return m_tableFocused; }
    void setTableFocused(bool focused);
    // Row ids of the picked output chips.
    QSet<QString> picked() const { return m_picked; }
    void setPicked(const QSet<QString> &ids);
    bool askingToClear() const { return m_askingToClear; }
    void setAskingToClear(bool asking);
    bool showingDetail() const { return m_showingDetail; }
    void setShowingDetail(bool showing);
    // Write the outputs beside the sources; per window, never stored, off again after every run.
    bool writeBeside() const { return m_writeBeside; }
    void setWriteBeside(bool on);
    // Why writing beside the sources cannot work now; blocks Convert while set.
    std::optional<QString> besideIssue() const { return m_besideIssue; }
    void setBesideIssue(const std::optional<QString> &issue);
    // The same, with the empty text for none.
    void setWriteBesideIssue(const QString &issue);
    int clearableCount() const { return m_clearableCount; }
    void setClearableCount(int count);
    QList<Item> items() const { return m_items; }
    // The row with this id, or none.
    std::optional<Item> row(const QString &id) const;
    QStringList rowIds() const;
    QSet<QString> selection() const { return m_selection; }
    // A non-empty selection empties the picked chips.
    void setSelection(const QSet<QString> &ids);
    bool scanning() const { return m_scanning; }
    QString inputType() const { return m_inputType; }
    bool converting() const { return m_converting; }
    QHash<QString, QString> rowStatus() const { return m_rowStatus; }
    QHash<QString, QString> rowError() const { return m_rowError; }
    QHash<QString, WrittenOutput> written() const { return m_written; }
    // Rows that a run which failed as a whole (its engine stopped, its reply an error) never reached,
    // with the run's failure as the reason; emptied when the next run starts.
    QHash<QString, QString> notConverted() const { return m_notConverted; }
    // The run's last log line or closing message, or a note an add left (what is already listed, what
    // was not added, with every refused file and its reason as the status line's detail); shown in the
    // status line, never blocking. An add's "Not added" note goes when the
    // list changes, with the next add and when a run starts. A run that ended without its reply closes
    // with "Stopped: <why> <w> written, <n> not converted." (", <f> failed" after the written ones when
    // rows failed for reasons of their own), which the next run takes away.
    QString lastLog() const { return m_lastLog; }
    // The whole text behind the last log: every file the last add refused, one line each with its
    // reason, while its "Not added" note stands; else empty.
    QString lastLogDetail() const { return m_notAddedNote ? m_notAddedList : QString(); }
    void setLastLog(const QString &text);
    qint64 done() const { return m_done; }
    qint64 total() const { return m_total; }
    // The one blocking message of the window.
    std::optional<QString> problem() const { return m_problem; }
    void setProblem(const std::optional<QString> &problem);
    // The engine's video standards from its probe; empty until known.
    QStringList standards() const { return m_standards; }
    void setStandards(const QStringList &standards);
    // The row whose name or number field holds keyboard focus.
    std::optional<QString> focusedRow() const { return m_focusedRow; }
    void setFocusedRow(const std::optional<QString> &id);
    // Typed text per naming mode, then per row id.
    QHash<QString, QHash<QString, QString>> values() const { return m_values.all(); }
    // Validation code per row id ("invalid", "duplicate", "exists"); rows without a code have no entry.
    QHash<QString, QString> issues() const { return m_issues; }
    // The engine's validation problems for the batch; block Convert while not empty.
    QStringList problems() const { return m_problems; }
    // The chosen destination folder (an absolute path).
    QString destination() const { return m_destination; }
    void setDestination(const QString &folder);

    // ---- Stored settings (shared by every window) ---------------------------------------------------
    OutputFormat format() const { return m_format; }
    void setFormat(OutputFormat format);
    QString standard() const { return m_standard; }
    void setStandard(const QString &standard);
    QString movFPS() const { return m_movFPS; }
    void setMovFPS(const QString &fps);
    QString fieldOrder() const { return m_fieldOrder; }
    void setFieldOrder(const QString &order);
    bool includeAudio() const { return m_includeAudio; }
    void setIncludeAudio(bool on);
    bool ignoreKey() const { return m_ignoreKey; }
    void setIgnoreKey(bool on);
    bool autoPlay() const { return m_autoPlay; }
    void setAutoPlay(bool on);
    bool loopPlay() const { return m_loopPlay; }
    void setLoopPlay(bool on);
    bool tgaInterlaced() const { return m_tgaInterlaced; }
    void setTgaInterlaced(bool on);
    // Switching it on numbers the rows at once.
    bool sequential() const { return m_sequential; }
    void setSequential(bool on);
    // Plain bookmark data of the chosen destination folder (its path as UTF-8); none when absent.
    std::optional<QByteArray> destinationBookmark() const { return m_destinationBookmark; }
    // Stores the data, or removes the key for none.
    void setDestinationBookmark(const std::optional<QByteArray> &bookmark);
    // Flips "includeAudio", "ignoreKey", "autoPlay", "loopPlay" or "sequential"; other keys do nothing.
    void toggle(const QString &key);

    // ---- Derived values -----------------------------------------------------------------------------
    // The standard names an interlaced one: it holds a lowercase "i".
    bool interlacedStandard() const;
    QList<OutputFormat> offeredFormats() const;
    bool hasTgaSeq() const;
    bool hasAudio() const;
    // A problem, a validation problem or a write-beside issue is present.
    bool blocked() const;
    // Rows listed, not blocked, not scanning and not converting.
    bool canConvert() const;
    // The folder the outputs go to: beside the sources while writing beside them and such a folder
    // exists, else the destination.
    QString effectiveDestination() const;

    // ---- Names and numbers --------------------------------------------------------------------------
    // The row's typed text in the current format's naming mode; empty for a format without one.
    QString raw(const Item &row) const;
    QString raw(const QString &id) const;
    // What a row's name or number field shows: raw() of the row; setField() is its writing half.
    QString field(const QString &id) const { return raw(id); }
    // Stores a typed text for the row under the current mode (nothing for a format without one). A clip
    // name is upper-cased and cut to four characters; a new first number renumbers the rows below.
    void setField(const QString &id, const QString &text);
    // The output name predicted for the row, or empty when its typed text gives none.
    QString savesAs(const Item &row) const;
    // Only the first row while numbering sequentially by number; every row otherwise.
    QList<Item> editableRows() const;
    // Focuses the next or previous editable row; false (focus unchanged) at either end or for a row
    // that is not editable.
    bool moveFocus(const QString &fromId, bool forward);
    // The Tab walk of a row's field: Tab walks forward, Shift-Tab (a back-tab key, or the back-tab
    // character U+0019) backward. True when focus moved, so the key press is consumed; false (also for
    // any other key) leaves the press to the platform.
    bool tabWalk(const QString &fromId, int key, Qt::KeyboardModifiers modifiers, const QString &text);
    // Seeds an empty first number and numbers the rows below it (sequential numbering by number only).
    void autofill();
    // Numbers the rows below the first from its number, in modes "sws" and "eif".
    void fillFromFirst();

    // ---- Rows ---------------------------------------------------------------------------------------
    // Scans the sources through the engine and appends the rows not listed yet. Adds wait in line: each
    // scan is sent with the input type that the add before it produced. Never throws.
    QCoro::Task<> add(QStringList paths);
    QCoro::Task<> add(const QList<QUrl> &urls);
    // Whether the selected rows can be removed: while any row is selected. The list bar's Remove, Edit >
    // Remove from List and the list's Delete key all go by it.
    bool canRemoveSelection() const { return !m_selection.isEmpty(); }
    // Removes the selected rows and everything kept for them; an emptied list resets the batch.
    void removeSelected();
    // Drops every piece of per-row state kept for these ids (not the rows, not the selection).
    void forget(const QSet<QString> &ids);
    // Drops the written outputs of these rows, their picks, and a status that is exactly "done".
    void forgetOutputs(const QSet<QString> &ids);
    // Drops the last run's outcome (output, pick, status but "converting", error, "Not converted") of
    // every row that would now write something else than it would when its outcome arrived, so that it
    // shows its prediction and validation as a fresh row does. The window's change hooks do this by
    // themselves; an outcome that arrives is shown, and only later changes take it away.
    void forgetOutdatedOutcomes();
    // How many times a row's outcome has been looked at, to be noted as it arrived or checked against
    // what the row would write now, since the model was made. An engine event looks at its own row
    // only; a new format, destination or folder beside the sources at every row once; new names at
    // the renamed or renumbered rows.
    qint64 outcomeRowsLooked() const { return m_outcomeRowsLooked; }
    // Tells the observer of every comparison of two row ids that the model's lookups of a row by its id
    // make from now on, those a lookup passes over on its way included: about one a lookup, however long
    // the list (none: nobody is told).
    void observeRowIdComparisons(RowIndex::Observer observer)
    {
        m_rowIndex.observeComparisons(std::move(observer));
    }
    // "Those files", "A", "A and B", "A and <n> others".
    static QString refusedNames(const QList<Item> &rows);
    // Moves the rows to a drop offset; the first number stays at the top.
    void move(const QSet<QString> &ids, qint64 to);
    // Whether the selection can move one row up (a negative step) or down. Worked out through the
    // index of row ids once for each change of the rows or the selection, however often it is asked.
    bool canMoveSelection(int step) const;
    void moveSelection(int step);

    // ---- Validation ---------------------------------------------------------------------------------
    // Checks the typed names against the effective destination through the engine. Never throws. While
    // a fresh engine is on its way after one went away, a failed check shows nothing: the fresh engine's
    // check follows.
    QCoro::Task<> validate();
    // Starts a validation of its own; nothing waits for it.
    void revalidate();

    // ---- Conversion run -----------------------------------------------------------------------------
    // Converts the whole list in one "convert" request. Never throws; its callers offer it only while
    // canConvert().
    QCoro::Task<> convert();
    // Asks the engine to cancel the run; the run ends with its own reply. Errors are dropped.
    void stop();
    // The convert job as it would be sent now (15 keys).
    ArgMap job() const;

    // While converting with a known total: the progress bar and its "<done> of <total>" text.
    bool showsProgress() const;
    QString progressText() const;

    // While rowStatusChanged(), rowErrorChanged(), writtenChanged(), notConvertedChanged() or
    // pickedChanged() is being emitted: the rows whose values of those changed, so that a view can
    // repaint them alone (an engine event changes one row); none when any row's may have.
    std::optional<QSet<QString>> changedOutcomeRows() const { return m_announcedOutcomeRows; }

    // ---- Status line --------------------------------------------------------------------------------
    QString status() const;
    QString detail() const;
    bool hasDetail() const;
    static QString oneLine(const QString &text);

    // ---- Collaborators and command records ----------------------------------------------------------
    void setBesideResolver(BesideResolver resolver);
    void setWriteBesideCheck(WriteBesideCheck check);
    void setCommandHooks(CommandHooks hooks);
    const CommandHooks &commandHooks() const { return m_hooks; }
    // The row the play command plays: the first element of the selection in the set's own order, else of
    // the picks; none when both are empty.
    std::optional<QString> playRowId() const;
    // Fresh records over the model's live state (each has a new identifier).
    RemoveAction removeAction();
    MoveAction moveAction();
    OpenAction openAction();
    BatchCommands batchCommands();

signals:
    void tableFocusedChanged();
    void pickedChanged();
    void askingToClearChanged();
    void showingDetailChanged();
    void writeBesideChanged();
    void besideIssueChanged();
    void clearableCountChanged();
    void itemsChanged();
    void selectionChanged();
    void scanningChanged();
    void inputTypeChanged();
    void convertingChanged();
    void rowStatusChanged();
    void rowErrorChanged();
    void writtenChanged();
    void notConvertedChanged();
    void lastLogChanged();
    void progressChanged(); // done or total
    void problemChanged();
    void standardsChanged();
    void focusedRowChanged();
    void valuesChanged();
    void issuesChanged();
    void problemsChanged();
    void destinationChanged();
    void formatChanged();
    void standardChanged();
    void movFPSChanged();
    void fieldOrderChanged();
    void includeAudioChanged();
    void ignoreKeyChanged();
    void autoPlayChanged();
    void loopPlayChanged();
    void tgaInterlacedChanged();
    void sequentialChanged();
    void destinationBookmarkChanged();
    // status(), detail(), hasDetail(), blocked() or canConvert() changed.
    void statusChanged();
    // Once after every change of any field, when its follow-up rules have run.
    void changed();

private:
    friend class ModelUpdate;

    enum Field : quint64 {
        fTableFocused = 1ull << 0,
        fPicked = 1ull << 1,
        fAskingToClear = 1ull << 2,
        fShowingDetail = 1ull << 3,
        fWriteBeside = 1ull << 4,
        fBesideIssue = 1ull << 5,
        fClearableCount = 1ull << 6,
        fItems = 1ull << 7,
        fSelection = 1ull << 8,
        fScanning = 1ull << 9,
        fInputType = 1ull << 10,
        fConverting = 1ull << 11,
        fRowStatus = 1ull << 12,
        fRowError = 1ull << 13,
        fWritten = 1ull << 14,
        fLastLog = 1ull << 15,
        fProgress = 1ull << 16,
        fProblem = 1ull << 17,
        fStandards = 1ull << 18,
        fFocusedRow = 1ull << 19,
        fValues = 1ull << 20,
        fIssues = 1ull << 21,
        fProblems = 1ull << 22,
        fDestination = 1ull << 23,
        fFormat = 1ull << 24,
        fStandard = 1ull << 25,
        fMovFPS = 1ull << 26,
        fFieldOrder = 1ull << 27,
        fIncludeAudio = 1ull << 28,
        fIgnoreKey = 1ull << 29,
        fAutoPlay = 1ull << 30,
        fLoopPlay = 1ull << 31,
        fTgaInterlaced = 1ull << 32,
        fSequential = 1ull << 33,
        fRowCount = 1ull << 34, // no signal of its own: the write-beside check's trigger
        fDestinationBookmark = 1ull << 35,
        fNotConverted = 1ull << 36,
    };

    // The fields that hold a row's run outcome, as the table shows it.
    static constexpr quint64 outcomeFields = fRowStatus | fRowError | fWritten | fNotConverted | fPicked;

    template<typename T>
    void assign(T &field, const T &value, Field which);
    template<typename T, typename Write>
    void store(const T &current, const T &value, Write write, const QString &key);
    // Marks fields changed; outcome fields changed this way may have changed for any row.
    void touch(quint64 fields)
    {
        m_dirty |= fields;
        if (fields & outcomeFields)
            m_outcomeRowsAll = true;
        if (fields & (fItems | fSelection))
            m_moveSteps.reset();
    }
    // Marks fields changed for this one row.
    void touchRow(quint64 fields, const QString &id)
    {
        m_dirty |= fields;
        if (!m_outcomeRowsAll)
            m_outcomeRows.insert(id);
    }
    void begin() { ++m_depth; }
    void end();
    void settle();
    void announce(quint64 fields);
    void followUp(quint64 fields);
    void readSettings();
    void settingChanged(const QString &key);
    void runWriteBesideCheck(bool thenRevalidate);
    QCoro::Task<> writeBesideCheckTask(bool thenRevalidate);
    QCoro::Task<> cancelTask();
    QCoro::Task<> addOne(QStringList paths);
    // The engine refused the request itself (it did not fail to start or go away).
    static bool refusedByEngine(std::exception_ptr failure);
    // Scans each path alone, as for an empty list, and gives those the engine refuses with its reason.
    QCoro::Task<QList<ScanResult::Skipped>> refusedOneByOne(QStringList paths);
    void applyScan(const ScanResult &reply);
    // "Not added: …" for the files a scan skipped, and the whole list behind it: one line per file,
    // "<name>: <reason>".
    static QString notAddedNote(const QList<ScanResult::Skipped> &skipped);
    static QString notAddedList(const QList<ScanResult::Skipped> &skipped);
    void clearNotAddedNote();
    void applyEvent(quint64 run, const BridgeEvent &event);
    // Closes a run that ended without its reply: the row being written fails with the run's failure,
    // the rows the engine never reached read "Not converted", and the closing line counts what the
    // engine did.
    void closeCutShort(const QStringList &jobIds, const QString &failure);
    // The rows whose outputs would put a name into `folder` longer than its file system holds, as one
    // validation problem; none when every name fits.
    std::optional<QString> longNamesProblem(const QString &folder) const;
    // The engine child went away on its own: a fresh one is started after a short delay (growing with
    // each death that no successful check came between), and a few such deaths in a row end the
    // retrying, so that an engine that dies as it starts is reported instead of started over and over.
    void engineStopped();
    // Starts the fresh engine: it checks the names (which also puts right what a dead run left in the
    // destination), or only starts when there are no rows to check.
    void restartEngine();
    void setValueIn(const QStringList &modes, const QString &id, const QString &text);
    void setItems(const QList<Item> &items);

    // ---- Outcomes and what they were written as -------------------------------------------------------
    // What a row's outcome stands for: the format, the output's name, the folder it writes to and the
    // destination chosen, as they were when the outcome arrived.
    struct OutcomeTarget
    {
        OutputFormat format;
        QString name;
        QString folder;
        QString destination;
    };
    OutcomeTarget targetOf(const Item &row) const;
    // Whether the row would still write what its outcome stands for. A run that wrote beside the
    // sources switches writing beside off as it ends: its rows' outcomes stand for as long as the
    // destination is the one chosen then.
    bool stillWrites(const Item &row, const OutcomeTarget &target) const;
    // The row's outcome has just arrived: it stands for what the row would write now.
    void noteOutcome(const QString &id);
    // Drops the outcomes of these rows that no longer stand.
    void forgetOutdated(const QSet<QString> &ids);
    // Finds the folder beside the sources again, while writing beside them.
    void findBesideFolder();
    std::optional<QString> mode() const;
    bool numberingSequentially() const;

    SettingsStore &m_settings;
    Engine *m_engine = nullptr;
    SerialQueue *m_adds = nullptr;
    // Pending while a fresh engine waits to be started after one went away.
    QTimer *m_restartTimer = nullptr;
    // Engine deaths since the last successful check of the names.
    int m_restarts = 0;

    bool m_tableFocused = false;
    QSet<QString> m_picked;
    bool m_askingToClear = false;
    bool m_showingDetail = false;
    bool m_writeBeside = false;
    std::optional<QString> m_besideIssue;
    int m_clearableCount = 0;
    QList<Item> m_items;
    QSet<QString> m_selection;
    bool m_scanning = false;
    QString m_inputType;
    bool m_converting = false;
    QHash<QString, QString> m_rowStatus;
    QHash<QString, QString> m_rowError;
    QHash<QString, WrittenOutput> m_written;
    QHash<QString, QString> m_notConverted;
    // The table position of each row id, kept with m_items.
    RowIndex m_rowIndex;
    // Whether the selection can move up and down, as last worked out; none since the rows or the
    // selection changed.
    mutable std::optional<std::pair<bool, bool>> m_moveSteps;
    // For every row that shows an outcome of the last run: what the row would write when the outcome
    // arrived. The outcome stands only while these still hold.
    QHash<QString, OutcomeTarget> m_outcomeTargets;
    qint64 m_outcomeRowsLooked = 0;
    // While writing beside the sources: the folder beside them (effectiveDestination()), found when the
    // switch, the rows, the destination or the run changed, so that an arriving outcome does not look
    // at every source again.
    QString m_besideFolder;
    // The status word the engine last gave each row of the last run, whatever the table shows of it now:
    // the counts of a run cut short are what the engine did.
    QHash<QString, QString> m_runStatus;
    // The rows whose outcome fields changed since the last announcement (all when m_outcomeRowsAll),
    // and those of the announcement under way (none: any row).
    QSet<QString> m_outcomeRows;
    bool m_outcomeRowsAll = false;
    std::optional<QSet<QString>> m_announcedOutcomeRows;
    QString m_lastLog;
    // m_lastLog holds an add's "Not added" note; the status line's detail is then the list of every file
    // the add refused, with its reason.
    bool m_notAddedNote = false;
    QString m_notAddedList;
    // The closing line of the last run when it ended without its reply; the next run takes it away
    // if the last log still shows it.
    QString m_cutShortLine;
    qint64 m_done = 0;
    qint64 m_total = 0;
    std::optional<QString> m_problem;
    QStringList m_standards;
    std::optional<QString> m_focusedRow;
    TypedNames m_values;
    QHash<QString, QString> m_issues;
    QStringList m_problems;
    QString m_destination;

    // Stored settings as last read, so that a change is announced only when the value really changed.
    OutputFormat m_format = OutputFormat::kahunaSWS;
    QString m_standard;
    QString m_movFPS;
    QString m_fieldOrder;
    bool m_includeAudio = true;
    bool m_ignoreKey = false;
    bool m_autoPlay = false;
    bool m_loopPlay = false;
    bool m_tgaInterlaced = false;
    bool m_sequential = true;
    std::optional<QByteArray> m_destinationBookmark;

    BesideResolver m_besideResolver;
    WriteBesideCheck m_writeBesideCheck;
    CommandHooks m_hooks;

    // Change bookkeeping: fields changed since the last announcement, nesting of updates.
    quint64 m_dirty = 0;
    int m_depth = 0;
    bool m_settling = false;
    // Derived values as last announced.
    QString m_lastStatus;
    QString m_lastDetail;
    bool m_lastHasDetail = false;
    bool m_lastBlocked = false;
    bool m_lastCanConvert = false;

    // Adds waiting in line or running.
    int m_addsInLine = 0;
    // A validation asked for during a step of changes, started when the step ends.
    bool m_wantValidation = false;
    // Validation sequence: the newest started, and the newest whose outcome was applied.
    quint64 m_validationsStarted = 0;
    quint64 m_validationApplied = 0;
    // Run stamp: the newest run started; whether it is still open (its reply not applied yet).
    quint64 m_run = 0;
    bool m_runOpen = false;
};
