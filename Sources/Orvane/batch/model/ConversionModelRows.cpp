// The rows of ConversionModel: typed names and numbers, adding, removing, forgetting and moving.
#include "ConversionModel.h"
#include "ModelUpdate.h"
#include "Orvane/engine/EngineError.h"
#include "Orvane/engine/ErrorText.h"
#include "RowNames.h"
#include "SerialQueue.h"

#include "Orvane/engine/RowReordering.h"
#include "Orvane/engine/Trace.h"

#include <algorithm>
#include <vector>

namespace {

const QString mixedError = QStringLiteral("mixed_error");
// How the engine begins its refusal of a scan of which nothing can be used.
const QString nothingThere = QStringLiteral("Nothing there can be converted: ");

} // namespace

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
    const auto current = mode();
    if (!current)
        return;
    ModelUpdate update(*this);
    const QString stored = m_format.namesItemsBy() == OutputFormat::Naming::clipName
                               ? RowNames::correctedClipName(text)
                               : text;
    if (m_values.set(*current, id, stored))
        touch(fValues);
    if (m_sequential && !m_items.isEmpty() && m_items.first().id == id)
        fillFromFirst();
}

QString ConversionModel::savesAs(const Item &row) const
{
    // The format's name for the typed text, made from the source's name without its extension; a clip
    // name's output is a folder, and a movie without a typed name keeps its source's name.
    const QString base = NamingRules::baseName(row.name);
    const QString typed = raw(row);
    const QString preview = m_format.previewName(typed, base);
    switch (m_format.namesItemsBy()) {
    case OutputFormat::Naming::clipName: return preview.isEmpty() ? preview : preview + u'/';
    case OutputFormat::Naming::freeName:
        if (preview.isEmpty() && NamingRules::trimSpaces(typed).isEmpty())
            return base + QStringLiteral(".mov");
        return preview;
    case OutputFormat::Naming::number:
    case OutputFormat::Naming::fromSource: return preview;
    }
    return preview;
}

QList<Item> ConversionModel::editableRows() const
{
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
    const QString current = m_inputType;
    try {
        reply = co_await m_engine->scan(paths, current);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    QString refusal = reply ? QString() : ErrorText::describe(failure);
    // With nothing listed, a drop of which nothing can be used is refused as a whole, naming only the
    // first file's reason: every file's own reason is asked for, to go behind the status line.
    if (!reply && current.isEmpty() && paths.size() > 1 && refusedByEngine(failure)
        && refusal.startsWith(nothingThere)) {
        const QList<ScanResult::Skipped> refused = co_await refusedOneByOne(paths);
        if (!self)
            co_return;
        if (refused.size() > 1)
            refusal += QStringLiteral("\n\n") + notAddedList(refused);
    }
    {
        ModelUpdate update(*this);
        clearNotAddedNote();
        if (reply)
            applyScan(*reply);
        else
            assign(m_problem, std::optional<QString>(refusal), fProblem);
        if (--m_addsInLine == 0)
            assign(m_scanning, false, fScanning);
        // The next add in line resumes later, on its own, with the state this one leaves.
        m_adds->leave();
    }
}

bool ConversionModel::refusedByEngine(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const EngineError &error) {
        return error.kind() == EngineError::Kind::failed;
    } catch (...) {
        return false;
    }
}

QCoro::Task<QList<ScanResult::Skipped>> ConversionModel::refusedOneByOne(QStringList paths)
{
    // Asked all at once, then awaited in the drop's order.
    std::vector<QCoro::Task<ScanResult>> scans;
    for (const QString &path : std::as_const(paths))
        scans.push_back(m_engine->scan({path}, QString()));
    QList<ScanResult::Skipped> refused;
    for (qsizetype i = 0; i < qsizetype(scans.size()); ++i) {
        try {
            co_await std::move(scans[i]);
            // Usable by now: nothing to tell about it.
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            if (!refusedByEngine(failure))
                continue;
            // The engine's refusal of one file names it before its reason; the line names it already.
            const QString text = ErrorText::describe(failure);
            const QString named = nothingThere + RowNames::lastComponent(paths.at(i)) + u'.';
            const QString reason = NamingRules::trimSpaces(text.mid(named.size()));
            refused.append({paths.at(i), text.startsWith(named) && !reason.isEmpty() ? reason : text});
        }
    }
    co_return refused;
}

void ConversionModel::applyScan(const ScanResult &reply)
{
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
    forget(freshIds);
    setItems(m_items + fresh);
    if (!fresh.isEmpty())
        assign(m_tableFocused, true, fTableFocused);
    assign(m_inputType, reply.inputType, fInputType);
    assign(m_problem, std::optional<QString>(), fProblem);
    if (fresh.isEmpty() && !reply.items.isEmpty()) {
        assign(m_lastLog,
               reply.items.size() == 1 ? reply.items.first().name + QStringLiteral(" is already in the list.")
                                       : QStringLiteral("Those are already in the list."),
               fLastLog);
    }
    // Files that could not be used are told without blocking: the rows that were found stay
    // convertible.
    if (!reply.skipped.isEmpty()) {
        assign(m_lastLog, notAddedNote(reply.skipped), fLastLog);
        m_notAddedNote = true;
        m_notAddedList = notAddedList(reply.skipped);
    }
    const QList<OutputFormat> offered = offeredFormats();
    if (!offered.isEmpty() && !offered.contains(m_format))
        setFormat(offered.first());
}

namespace {

QString skippedName(const ScanResult::Skipped &skip)
{
    const QString name = RowNames::lastComponent(skip.path);
    return name.isEmpty() ? skip.path : name;
}

} // namespace

QString ConversionModel::notAddedList(const QList<ScanResult::Skipped> &skipped)
{
    QStringList lines;
    for (const ScanResult::Skipped &skip : skipped) {
        // One line per file, however many lines its reason takes.
        const QString reason = skip.reason.split(u'\n', Qt::SkipEmptyParts).join(u' ');
        lines << skippedName(skip) + QStringLiteral(": ") + NamingRules::trimSpaces(reason);
    }
    return lines.join(u'\n');
}

QString ConversionModel::notAddedNote(const QList<ScanResult::Skipped> &skipped)
{
    const auto nameOf = skippedName;
    // The reason is a sentence of its own; inside the brackets it goes without its full stop.
    QString reason = oneLine(skipped.first().reason);
    if (reason.endsWith(u'.'))
        reason.chop(1);
    // Every part goes in with one call: a file name may itself hold "%1".
    if (skipped.size() == 1)
        return QStringLiteral("Not added: %1 (%2).").arg(nameOf(skipped.first()), reason);
    return QStringLiteral("Not added: %1 files (%2: %3; and %4 more).")
        .arg(QString::number(skipped.size()),
             nameOf(skipped.first()),
             reason,
             QString::number(skipped.size() - 1));
}

void ConversionModel::clearNotAddedNote()
{
    if (!m_notAddedNote)
        return;
    m_notAddedNote = false;
    m_notAddedList.clear();
    assign(m_lastLog, QString(), fLastLog);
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
    setItems(kept);
    forget(gone);
    assign(m_selection, {}, fSelection);
    if (m_items.isEmpty()) {
        assign(m_inputType, QString(), fInputType);
        assign(m_problem, std::optional<QString>(), fProblem);
        assign(m_problems, {}, fProblems);
        if (m_values.clear())
            touch(fValues);
    }
    autofill();
}

void ConversionModel::forget(const QSet<QString> &ids)
{
    ModelUpdate update(*this);
    QStringList names;
    for (const QString &id : ids)
        names << RowNames::lastComponent(id);
    Trace::log(QStringLiteral("forget %1 row(s): ").arg(ids.size()) + names.join(QStringLiteral(", ")));
    if (m_values.forget(ids))
        touch(fValues);
    for (const QString &id : ids) {
        if (m_issues.remove(id))
            touch(fIssues);
        if (m_rowStatus.remove(id))
            touchRow(fRowStatus, id);
        if (m_rowError.remove(id))
            touchRow(fRowError, id);
        if (m_written.remove(id))
            touchRow(fWritten, id);
        if (m_notConverted.remove(id))
            touchRow(fNotConverted, id);
        if (m_picked.remove(id))
            touchRow(fPicked, id);
        m_outcomeTargets.remove(id);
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
    const std::optional<qint64> firstNumber
        = m_items.isEmpty() ? std::nullopt : TypedNames::readNumber(raw(m_items.first()));
    const QStringList before = rowIds();
    const QStringList after = reorderedIDs(before, ids, to);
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
    revalidate();
}

bool ConversionModel::canMoveSelection(int step) const
{
    // The menus ask at each of their refreshes; the answer changes only with the rows or the selection.
    // As stepTarget() has it: up while the first selected row is not the top one, down while the last
    // is above the bottom one.
    if (!m_moveSteps) {
        std::optional<qsizetype> first;
        std::optional<qsizetype> last;
        for (const QString &id : m_selection) {
            const auto at = m_rowIndex.find(id);
            if (!at)
                continue;
            first = std::min(first.value_or(*at), *at);
            last = std::max(last.value_or(*at), *at);
        }
        m_moveSteps = std::pair {first && *first > 0, last && *last + 2 <= m_items.size()};
    }
    return step < 0 ? m_moveSteps->first : m_moveSteps->second;
}

void ConversionModel::moveSelection(int step)
{
    if (const auto target = stepTarget(rowIds(), m_selection, step))
        move(m_selection, *target);
}
