#pragma once

#include "Orvane/engine/Item.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <array>

class ConversionModel;

// The batch window's rows as a table for QTableView: one row per listed source, in table order, with the
// columns Name, Source, Number (or Clip name), Saves as and Status. Each cell says what it shows and in
// which form through the roles below; the delegate only draws that. The cells' rules (the number cell's
// form, the "Saves as" cell's and the status cell's order of precedence) live here, over the model's
// state, so they can be tested without a display.
//
// A change of the model repaints only the cells whose content changed: every change is compared against
// what each row it may have touched last showed (one row for an engine event, every row for others), new
// rows are inserted and removed rows removed, and only a reordering resets the table. Main thread.
class ItemTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { nameColumn, sourceColumn, numberColumn, savesAsColumn, statusColumn, columnCount_ };

    // What a cell shows. Display text is Qt::DisplayRole throughout.
    enum class Cell {
        name, // kind symbol, name, optional note
        source, // the row's detail
        numberField, // an editable field (number, clip name or free name)
        readOnlyNumber, // a number given by sequential numbering
        fromSource, // "—": the name comes from the source
        chip, // the written output's chip
        writing, // "Writing…"
        prediction, // the predicted output name (may be empty)
        error, // the row's error
        done, // "Done"
        converting, // spinner and "Converting"
        notConverted, // "Not converted": a failed run never reached the row
        issue, // the validation reason
        queued, // "Queued"
    };
    Q_ENUM(Cell)

    enum class Tone { normal, secondary, tertiary, red, green };
    Q_ENUM(Tone)

    enum Role {
        cellRole = Qt::UserRole + 1, // Cell
        toneRole, // Tone
        symbolRole, // symbol name beside the text, or empty
        noteRole, // the name cell's second line, or empty
        placeholderRole, // the editable field's placeholder
        monospacedDigitsRole, // bool
        outputPathRole, // the written output's path (chip)
        outputDetailRole, // its detail line
        outputFolderRole, // bool: a folder output
        pickedRole, // bool: the chip is picked
        rowIdRole, // the row's id
        focusedRole, // bool: the row's field holds keyboard focus
    };

    explicit ItemTableModel(ConversionModel *model, QObject *parent = nullptr);

    ConversionModel *conversion() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

    QString rowId(int row) const;
    // The table row of an id, or -1.
    int rowOf(const QString &id) const;

    // The "Number" column's title for the current format.
    QString numberTitle() const;
    Cell cellOf(int row, int column) const;

private:
    // What one cell shows.
    struct View
    {
        Cell cell = Cell::queued;
        QString text;
        Tone tone = Tone::normal;
        QString symbol;
        QString note;
        QString placeholder;
        bool monospacedDigits = false;
        QString outputPath;
        QString outputDetail;
        bool outputFolder = false;
        bool picked = false;
        bool focused = false;
        // What the cell's help says, whatever room it has: a row's whole error, why it was not converted.
        QString help;
        friend bool operator==(const View &, const View &) = default;
    };
    using Row = std::array<View, columnCount_>;

    View view(const Item &item, int position, int column) const;
    QString predicted(const Item &item) const;
    // Takes the model's rows: inserts appended rows, removes dropped ones, resets on a reorder.
    void syncRows();
    // Recomputes every row's cells in the given columns and repaints those that changed.
    void refresh(int firstColumn, int lastColumn);
    // The same for the rows with these ids alone.
    void refreshRows(const QSet<QString> &ids, int firstColumn, int lastColumn);
    void refreshRow(int row, int firstColumn, int lastColumn);
    void syncHeader();

    QPointer<ConversionModel> m_model;
    QList<Item> m_items;
    QHash<QString, int> m_rowOf;
    QList<Row> m_rows;
    // Predicted output names by row id, dropped whenever the format, texts or rows change.
    mutable QHash<QString, QString> m_predicted;
    QString m_numberTitle;
};
