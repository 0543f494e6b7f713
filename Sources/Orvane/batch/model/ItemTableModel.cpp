/*
 * A table model over the conversion model's items. It keeps one cached View per cell in m_rows,
 * built by view() from the conversion model, and emits dataChanged only for cells whose new View
 * differs from the cached one. Each signal of the conversion model refreshes just the columns, and
 * where it can the rows, that it can affect. Changes to the item list go through syncRows, which
 * turns appends and removals into row inserts and removals and anything else into a reset.
 * m_items, m_rows and m_rowOf stay aligned row for row, and predicted names are cached per item id
 * in m_predicted, cleared whenever their inputs may change.
 */
#include "ItemTableModel.h"
#include "ConversionModel.h"
#include "Orvane/engine/Validation.h"

#include <QSet>

ItemTableModel::ItemTableModel(ConversionModel *model, QObject *parent)
    : QAbstractTableModel(parent)
    , m_model(model)
{
    // The header title is taken before the first rows are built, so syncHeader only reports later
    // changes.
    m_numberTitle = numberTitle();
    syncRows();

    const auto everything = [this] {
        // A format or sequential change can change the header, the number cell's form and every
        // prediction, so the cache is dropped and the whole table rechecked.
        m_predicted.clear();
        syncHeader();
        refresh(0, columnCount_ - 1);
    };
    connect(model, &ConversionModel::itemsChanged, this, [this] {
        // Predictions are dropped before syncRows, because building new rows calls view(), which
        // fills the cache again.
        m_predicted.clear();
        syncRows();
    });
    connect(model, &ConversionModel::formatChanged, this, everything);
    connect(model, &ConversionModel::sequentialChanged, this, everything);
    connect(model, &ConversionModel::valuesChanged, this, [this] {
        // Values feed the number and saves-as cells: the range from numberColumn to savesAsColumn
        // covers both and any column between them.
        m_predicted.clear();
        refresh(numberColumn, savesAsColumn);
    });
    connect(
        model, &ConversionModel::focusedRowChanged, this, [this] { refresh(numberColumn, numberColumn); });
    // An engine event changes one row's outcome: only that row is looked at, so that a run's events
    // cost the same in a long list as in a short one.
    const auto outcome = [this] {
        // When the conversion model cannot say which rows changed, every row's saves-as through
        // status cells are checked.
        if (const auto rows = m_model ? m_model->changedOutcomeRows() : std::nullopt)
            refreshRows(*rows, savesAsColumn, statusColumn);
        else
            refresh(savesAsColumn, statusColumn);
    };
    connect(model, &ConversionModel::writtenChanged, this, outcome);
    connect(model, &ConversionModel::rowStatusChanged, this, outcome);
    connect(model, &ConversionModel::rowErrorChanged, this, outcome);
    connect(model, &ConversionModel::notConvertedChanged, this, outcome);
    connect(model, &ConversionModel::pickedChanged, this, outcome);
    // Issues come with no set of changed rows, so every row's saves-as through status cells are
    // rechecked.
    connect(model, &ConversionModel::issuesChanged, this, [this] { refresh(savesAsColumn, statusColumn); });
}

ConversionModel *ItemTableModel::conversion() const
{
    return m_model;
}

int ItemTableModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: any valid parent has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ItemTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

QString ItemTableModel::rowId(int row) const
{
    return row >= 0 && row < m_items.size() ? m_items.at(row).id : QString();
}

int ItemTableModel::rowOf(const QString &id) const
{
    // Gives -1 for an id not in the table, which refreshRows uses to skip it.
    return m_rowOf.value(id, -1);
}

QString ItemTableModel::numberTitle() const
{
    // "Clip name" only for clip-name naming; every other naming, and no model, gives "Number".
    return m_model && m_model->format().namesItemsBy() == OutputFormat::Naming::clipName
               ? QStringLiteral("Clip name")
               : QStringLiteral("Number");
}

ItemTableModel::Cell ItemTableModel::cellOf(int row, int column) const
{
    // Uses at(), so the row and column must be in range; flags calls it only after checking the
    // index.
    return m_rows.at(row).at(column).cell;
}

QVariant ItemTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal display text is given; rows have no header.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case nameColumn: return QStringLiteral("Name");
    case sourceColumn: return QStringLiteral("Source");
    case numberColumn: return m_numberTitle;
    case savesAsColumn: return QStringLiteral("Saves as");
    case statusColumn: return QStringLiteral("Status");
    }
    return {};
}

Qt::ItemFlags ItemTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only number fields can be edited: read-only sequential numbers and "from source" cells
    // cannot.
    if (cellOf(index.row(), index.column()) == Cell::numberField)
        flags |= Qt::ItemIsEditable;
    return flags;
}

QVariant ItemTableModel::data(const QModelIndex &index, int role) const
{
    // Cells are read from the cache, not from the conversion model; only rowIdRole reads m_items.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const View &v = m_rows.at(index.row()).at(index.column());
    switch (role) {
    case Qt::DisplayRole: return v.text;
    // Editing starts from the cell's text only for a number field; other cells give no edit value.
    case Qt::EditRole: return v.cell == Cell::numberField ? QVariant(v.text) : QVariant();
    // An empty help text gives no tooltip at all, rather than an empty one.
    case Qt::ToolTipRole: return v.help.isEmpty() ? QVariant() : QVariant(v.help);
    case cellRole: return QVariant::fromValue(v.cell);
    case toneRole: return QVariant::fromValue(v.tone);
    case symbolRole: return v.symbol;
    case noteRole: return v.note;
    case placeholderRole: return v.placeholder;
    case monospacedDigitsRole: return v.monospacedDigits;
    case outputPathRole: return v.outputPath;
    case outputDetailRole: return v.outputDetail;
    case outputFolderRole: return v.outputFolder;
    case pickedRole: return v.picked;
    case rowIdRole: return m_items.at(index.row()).id;
    case focusedRole: return v.focused;
    }
    return {};
}

bool ItemTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Only cells flagged editable get here. The cached cell is not changed in this method; it
    // changes only when a connected signal refreshes it.
    if (!m_model || role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    m_model->setField(rowId(index.row()), value.toString());
    return true;
}

QString ItemTableModel::predicted(const Item &item) const
{
    // Each id's name is asked of the conversion model once until the cache is cleared; an empty
    // name is cached too.
    auto found = m_predicted.constFind(item.id);
    if (found != m_predicted.constEnd())
        return *found;
    const QString name = m_model->savesAs(item);
    m_predicted.insert(item.id, name);
    return name;
}

ItemTableModel::View ItemTableModel::view(const Item &item, int position, int column) const
{
    // Builds one cell from scratch; position is the row's index, which the sequential rule needs.
    View v;
    const ConversionModel &m = *m_model;
    switch (column) {
    case nameColumn:
        v.cell = Cell::name;
        v.text = item.name;
        v.symbol = Item::symbol(item.kind);
        v.note = item.note().value_or(QString());
        return v;
    case sourceColumn:
        v.cell = Cell::source;
        v.text = item.detail;
        v.tone = Tone::secondary;
        return v;
    case numberColumn: {
        const OutputFormat format = m.format();
        const OutputFormat::Naming naming = format.namesItemsBy();
        if (naming == OutputFormat::Naming::fromSource) {
            // With names taken from the source there is nothing to type: the cell shows a dash and
            // cannot be edited.
            v.cell = Cell::fromSource;
            v.text = QStringLiteral("—");
            v.tone = Tone::tertiary;
            return v;
        }
        v.text = m.raw(item);
        if (naming == OutputFormat::Naming::number) {
            v.monospacedDigits = true;
            // With number naming in sequential mode only the first row is typed into: in three
            // rows, row 0 is a field and rows 1 and 2 are read-only, still showing their raw text.
            if (m.sequential() && position > 0) {
                v.cell = Cell::readOnlyNumber;
                v.tone = Tone::secondary;
                return v;
            }
        }
        v.cell = Cell::numberField;
        // The placeholder is "ABCD" for clip names and the item's base name for free names; number
        // naming has none.
        if (naming == OutputFormat::Naming::clipName)
            v.placeholder = QStringLiteral("ABCD");
        else if (naming == OutputFormat::Naming::freeName)
            v.placeholder = NamingRules::baseName(item.name);
        v.focused = m.focusedRow() == item.id;
        return v;
    }
    case savesAsColumn: {
        // Saves-as order: a written output shows as a chip, a converting row shows "Writing…", and
        // any other row shows its predicted name.
        const auto written = m.written();
        const auto output = written.constFind(item.id);
        if (output != written.constEnd()) {
            v.cell = Cell::chip;
            v.outputPath = output->path;
            v.outputDetail = output->detail;
            v.outputFolder = output->isFolder;
            QString name = output->path;
            // Trailing slashes are stripped before the last part is taken, so folder output
            // "/x/Out/A001/" shows as "A001/".
            while (name.size() > 1 && name.endsWith(u'/'))
                name.chop(1);
            v.text = name.section(u'/', -1) + (output->isFolder ? QStringLiteral("/") : QString());
            v.picked = m.picked().contains(item.id);
            return v;
        }
        if (m.rowStatus().value(item.id) == QLatin1String("converting")) {
            v.cell = Cell::writing;
            v.text = QStringLiteral("Writing…");
            v.tone = Tone::secondary;
            return v;
        }
        v.cell = Cell::prediction;
        v.text = predicted(item);
        v.monospacedDigits = true;
        // An empty prediction is drawn in the tertiary tone.
        v.tone = v.text.isEmpty() ? Tone::tertiary : Tone::secondary;
        return v;
    }
    case statusColumn: {
        // Status order: an error, then done, then converting, then not converted, then a
        // validation issue, then queued.
        const auto errors = m.rowError();
        const auto error = errors.constFind(item.id);
        if (error != errors.constEnd()) {
            v.cell = Cell::error;
            v.text = *error;
            v.help = *error;
            v.symbol = QStringLiteral("xmark.octagon.fill");
            v.tone = Tone::red;
            return v;
        }
        const QString status = m.rowStatus().value(item.id);
        if (status == QLatin1String("done")) {
            v.cell = Cell::done;
            v.text = QStringLiteral("Done");
            v.symbol = QStringLiteral("checkmark");
            v.tone = Tone::green;
            return v;
        }
        if (status == QLatin1String("converting")) {
            v.cell = Cell::converting;
            v.text = QStringLiteral("Converting");
            v.tone = Tone::secondary;
            return v;
        }
        const auto unreached = m.notConverted();
        const auto reason = unreached.constFind(item.id);
        if (reason != unreached.constEnd()) {
            v.cell = Cell::notConverted;
            v.text = QStringLiteral("Not converted");
            v.help = *reason;
            v.tone = Tone::secondary;
            return v;
        }
        const auto issues = m.issues();
        const auto issue = issues.constFind(item.id);
        if (issue != issues.constEnd()) {
            // An issue that Validation gives no reason for falls through to "Queued".
            if (const auto reason = Validation::reason(*issue)) {
                v.cell = Cell::issue;
                v.text = *reason;
                v.symbol = QStringLiteral("exclamationmark.triangle.fill");
                v.tone = Tone::red;
                return v;
            }
        }
        v.cell = Cell::queued;
        v.text = QStringLiteral("Queued");
        v.tone = Tone::secondary;
        return v;
    }
    }
    // A column outside the switch gives a default View.
    return v;
}

void ItemTableModel::syncRows()
{
    if (!m_model)
        return;
    // Tries three cheap cases in turn, plain appends, plain removals and the same ids, before it
    // resets the table.
    const QList<Item> items = m_model->items();
    const auto build = [&](int from, int to) {
        QList<Row> rows;
        for (int row = from; row < to; ++row) {
            Row cells;
            for (int column = 0; column < columnCount_; ++column)
                cells[column] = view(items.at(row), row, column);
            rows.append(cells);
        }
        return rows;
    };
    const auto reindex = [this] {
        m_rowOf.clear();
        for (int row = 0; row < m_items.size(); ++row)
            m_rowOf.insert(m_items.at(row).id, row);
    };

    // Rows appended (the usual add).
    const qsizetype old = m_items.size();
    // An append is a longer list whose first rows keep their ids: old [a,b] and new [a,b,c] insert
    // row 2 only.
    bool prefix = items.size() > old;
    for (qsizetype i = 0; prefix && i < old; ++i)
        prefix = items.at(i).id == m_items.at(i).id;
    if (prefix) {
        beginInsertRows({}, int(old), int(items.size() - 1));
        m_rows.append(build(int(old), int(items.size())));
        m_items = items;
        reindex();
        endInsertRows();
        refresh(0, columnCount_ - 1); // the first row's number cell may have changed form
        return;
    }

    // Rows removed, the rest in their order.
    QSet<QString> kept;
    // Collects the new ids, then the old ids that remain, in their old order.
    for (const Item &item : items)
        kept.insert(item.id);
    QList<QString> remaining;
    for (const Item &item : std::as_const(m_items)) {
        if (kept.contains(item.id))
            remaining.append(item.id);
    }
    // The new list must be the old one with some ids taken out: old [a,b,c,d] and new [a,d]
    // qualify, while new [d,a] does not.
    bool subsequence = remaining.size() == items.size();
    for (qsizetype i = 0; subsequence && i < items.size(); ++i)
        subsequence = remaining.at(i) == items.at(i).id;
    if (subsequence && items.size() < old) {
        // Walks from the bottom so that the indexes still to visit stay valid, and removes each
        // run of adjacent rows with one begin/end pair: dropping b and c from [a,b,c,d] is one
        // removal of rows 1 to 2.
        for (int row = int(m_items.size()) - 1; row >= 0;) {
            if (kept.contains(m_items.at(row).id)) {
                --row;
                continue;
            }
            int first = row;
            while (first > 0 && !kept.contains(m_items.at(first - 1).id))
                --first;
            beginRemoveRows({}, first, row);
            m_items.remove(first, row - first + 1);
            m_rows.remove(first, row - first + 1);
            endRemoveRows();
            row = first - 1;
        }
        // Kept items may carry new content, so the new list replaces the old, the index is
        // rebuilt, and the refresh brings the cached cells up to date.
        m_items = items;
        reindex();
        refresh(0, columnCount_ - 1);
        return;
    }

    if (subsequence && items.size() == old) {
        // Same rows in the same order: only their content may differ.
        m_items = items;
        refresh(0, columnCount_ - 1);
        return;
    }

    // A reordering (or anything else): the table starts over.
    beginResetModel();
    // A reordering such as [a,b] to [b,a], or a mix of adds and removals, rebuilds every cached
    // cell.
    m_items = items;
    m_rows = build(0, int(items.size()));
    reindex();
    endResetModel();
}

void ItemTableModel::refresh(int firstColumn, int lastColumn)
{
    if (!m_model)
        return;
    // Checks every row in the given columns; only cells that differ are reported.
    for (int row = 0; row < m_rows.size(); ++row)
        refreshRow(row, firstColumn, lastColumn);
}

void ItemTableModel::refreshRows(const QSet<QString> &ids, int firstColumn, int lastColumn)
{
    if (!m_model)
        return;
    for (const QString &id : ids) {
        const int row = rowOf(id);
        // Ids not in the table are skipped.
        if (row >= 0)
            refreshRow(row, firstColumn, lastColumn);
    }
}

void ItemTableModel::refreshRow(int row, int firstColumn, int lastColumn)
{
    int changedFrom = -1;
    int changedTo = -1;
    Row &cells = m_rows[row];
    // Compares each new cell with the cached one and keeps the first and last columns that
    // changed.
    for (int column = firstColumn; column <= lastColumn; ++column) {
        View fresh = view(m_items.at(row), row, column);
        if (fresh == cells[column])
            continue;
        cells[column] = std::move(fresh);
        if (changedFrom < 0)
            changedFrom = column;
        changedTo = column;
    }
    // One dataChanged spans from the first to the last changed column, so if columns 3 and 5
    // change, column 4 is reported too.
    if (changedFrom >= 0)
        emit dataChanged(index(row, changedFrom), index(row, changedTo));
}

void ItemTableModel::syncHeader()
{
    const QString title = numberTitle();
    // The header is reported only when the title really changes, for example from "Number" to
    // "Clip name".
    if (title == m_numberTitle)
        return;
    m_numberTitle = title;
    emit headerDataChanged(Qt::Horizontal, numberColumn, numberColumn);
}
