// The table's cells over a model driven by the scripted engine: which form each "Saves as" and "Status"
// cell takes, in its order of precedence, and the Number column's form per naming.
#include "BatchTestSupport.h"
#include "Orvane/batch/model/ItemTableModel.h"

#include <gtest/gtest.h>

namespace {

using Cell = ItemTableModel::Cell;

QString source(char name)
{
    return QStringLiteral("/src/%1.mov").arg(QChar::fromLatin1(name));
}

QString item(char id, const QString &status, const QString &extra = {})
{
    return QStringLiteral("send {\"event\":\"item\",\"id\":\"%1\",\"status\":\"%2\"%3}\n")
        .arg(source(id), status, extra);
}

} // namespace

TEST(CellPrecedence, SavesAsAndStatusTakeTheFirstFormThatApplies)
{
    QStringList rows;
    for (char name : QByteArrayLiteral("abcdef"))
        rows.append(itemJson(source(name)));
    const QString script
        = QStringLiteral("auto validate %1\nauto scan %2\nwait convert 1\n")
              .arg(validationJson({"", "invalid", "bogus", "", "invalid", ""}),
                   scanJson(rows, QStringLiteral("mov_only")))
          + item('a', "converting") + item('b', "error", ",\"message\":\"boom\\nmore\"") + item('b', "done")
          + item('c', "skipped") + item('d', "done", ",\"path\":\"/out/4.SWS\",\"detail\":\"1080i50\"")
          + item('f', "done") + QStringLiteral("reply convert 1 {\"converted\":2,\"failed\":1}\n");
    ModelFixture f(script);
    ConversionModel &model = f.model();
    ItemTableModel cells(&model);
    f.add({source('a'), source('b'), source('c'), source('d'), source('e'), source('f')});
    ASSERT_EQ(cells.rowCount(), 6);
    model.setSequential(false);
    for (char name : QByteArrayLiteral("abcdef"))
        model.setField(source(name), QString::number(name - 'a' + 1));
    runTask(model.convert());
    settleEvents();

    const auto status = [&](int row) { return cells.cellOf(row, ItemTableModel::statusColumn); };
    const auto savesAs = [&](int row) { return cells.cellOf(row, ItemTableModel::savesAsColumn); };
    const auto text = [&](int row, int column) { return cells.index(row, column).data().toString(); };
    EXPECT_EQ(status(0), Cell::converting);
    EXPECT_EQ(savesAs(0), Cell::writing);
    EXPECT_EQ(text(0, ItemTableModel::savesAsColumn), QStringLiteral("Writing…"));
    // The error wins over "done"; the help shows the whole message.
    EXPECT_EQ(status(1), Cell::error);
    EXPECT_EQ(cells.index(1, ItemTableModel::statusColumn).data(Qt::ToolTipRole).toString(),
              QStringLiteral("boom\nmore"));
    // An unknown status word and an unknown code: queued.
    EXPECT_EQ(status(2), Cell::queued);
    EXPECT_EQ(text(2, ItemTableModel::statusColumn), QStringLiteral("Queued"));
    EXPECT_EQ(savesAs(2), Cell::prediction);
    EXPECT_EQ(text(2, ItemTableModel::savesAsColumn), QStringLiteral("3.SWS"));
    // A written output: its chip, named after the output.
    EXPECT_EQ(status(3), Cell::done);
    EXPECT_EQ(savesAs(3), Cell::chip);
    EXPECT_EQ(text(3, ItemTableModel::savesAsColumn), QStringLiteral("4.SWS"));
    EXPECT_EQ(cells.index(3, ItemTableModel::savesAsColumn).data(ItemTableModel::outputDetailRole).toString(),
              QStringLiteral("1080i50"));
    // A validation reason when nothing else applies.
    EXPECT_EQ(status(4), Cell::issue);
    EXPECT_EQ(text(4, ItemTableModel::statusColumn), QStringLiteral("needs a name"));
    // Done without a path: the prediction stays.
    EXPECT_EQ(status(5), Cell::done);
    EXPECT_EQ(savesAs(5), Cell::prediction);

    // Only the first row has a field while numbering sequentially; a name from the source has none.
    model.setSequential(true);
    EXPECT_EQ(cells.cellOf(0, ItemTableModel::numberColumn), Cell::numberField);
    EXPECT_EQ(cells.cellOf(1, ItemTableModel::numberColumn), Cell::readOnlyNumber);
    model.setFormat(OutputFormat::tgaSeq);
    EXPECT_EQ(cells.cellOf(0, ItemTableModel::numberColumn), Cell::fromSource);
    EXPECT_EQ(cells.headerData(ItemTableModel::numberColumn, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("Number"));
}

// A run that fails as a whole: the row it was writing shows the failure, the rows it never reached read
// "Not converted" with the failure as their help, and the next run starts them afresh.
TEST(CellPrecedence, RowsAFailedRunNeverReachedReadNotConverted)
{
    QStringList rows;
    for (char name : QByteArrayLiteral("abc"))
        rows.append(itemJson(source(name)));
    const QString script = QStringLiteral("auto validate %1\nauto scan %2\nwait convert 1\n")
                               .arg(validationJson({"", "", ""}), scanJson(rows, QStringLiteral("mov_only")))
                           + item('a', "done", ",\"path\":\"/out/1.SWS\"") + item('b', "converting")
                           + QStringLiteral("fail convert 1 The destination went away.\n");
    ModelFixture f(script);
    ConversionModel &model = f.model();
    ItemTableModel cells(&model);
    f.add({source('a'), source('b'), source('c')});
    ASSERT_EQ(cells.rowCount(), 3);
    runTask(model.convert());
    settleEvents();

    const auto status = [&](int row) { return cells.cellOf(row, ItemTableModel::statusColumn); };
    const auto help = [&](int row) {
        return cells.index(row, ItemTableModel::statusColumn).data(Qt::ToolTipRole).toString();
    };
    EXPECT_EQ(model.lastLog(),
              QStringLiteral("Stopped: The destination went away. 1 written, 2 not converted."));
    EXPECT_EQ(model.problem(), std::nullopt);
    EXPECT_EQ(status(0), Cell::done);
    EXPECT_EQ(status(1), Cell::error);
    EXPECT_EQ(help(1), QStringLiteral("The destination went away."));
    EXPECT_EQ(status(2), Cell::notConverted);
    EXPECT_EQ(cells.index(2, ItemTableModel::statusColumn).data().toString(),
              QStringLiteral("Not converted"));
    EXPECT_EQ(help(2), QStringLiteral("The destination went away."));
    EXPECT_EQ(help(0), QString());
}
