#include "BatchTestSupport.h"
#include "EventWait.h"
#include "FileDropCases.h"
#include "Orvane/app/CommandRegistry.h"
#include "Orvane/app/FileMenu.h"
#include "Orvane/app/MenuBarBuilder.h"
#include "Orvane/app/PlayerInbox.h"
#include "Orvane/app/ShellActions.h"
#include "Orvane/app/Support.h"
#include "Orvane/app/UpdateBanner.h"
#include "Orvane/app/Updater.h"
#include "Orvane/batch/model/ConversionModel.h"
#include "Orvane/batch/model/ConversionServices.h"
#include "Orvane/batch/model/DestinationFolder.h"
#include "Orvane/batch/model/ItemTableModel.h"
#include "Orvane/batch/model/OutputChips.h"
#include "Orvane/batch/view/ConversionView.h"
#include "Orvane/batch/view/ConvertBar.h"
#include "Orvane/batch/view/EmptyState.h"
#include "Orvane/batch/view/Inspector.h"
#include "Orvane/batch/view/ItemDelegate.h"
#include "Orvane/batch/view/ItemTableView.h"
#include "Orvane/batch/view/ListBar.h"
#include "Orvane/batch/view/MultiFileDrag.h"
#include "Orvane/batch/view/StatusButton.h"
#include "Orvane/batch/view/StatusPopover.h"
#include "Orvane/platform/Icons.h"
#include "Orvane/platform/SettingsStore.h"
#include "TestWait.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Cell = ItemTableModel::Cell;

QString media(const char *name)
{
    return QDir(QStringLiteral(ORVANE_TESTMEDIA_DIR)).filePath(QLatin1String(name));
}

QCoro::Task<> addThenFlag(ConversionModel &model, QStringList paths, bool &flag)
{
    co_await model.add(std::move(paths));
    flag = true;
}

QCoro::Task<> convertThenFlag(ConversionModel &model, bool &flag)
{
    co_await model.convert();
    flag = true;
}

// A batch window on its own engine, shown offscreen, with the stored settings at their defaults and a
// destination of its own.
class Window
{
public:
    Window()
    {
        SettingsStore &settings = SettingsStore::shared();
        for (const QString &key : {SettingsKey::format,
                                   SettingsKey::standard,
                                   SettingsKey::movFPS,
                                   SettingsKey::fieldOrder,
                                   SettingsKey::includeAudio,
                                   SettingsKey::ignoreKey,
                                   SettingsKey::autoPlay,
                                   SettingsKey::loopPlay,
                                   SettingsKey::tgaInterlaced,
                                   SettingsKey::sequential,
                                   SettingsKey::destinationBookmark})
            settings.remove(key);
        shell.openWindow = [this](const QString &id) { opened.append(id); };
        view = std::make_unique<ConversionView>(inbox, updater, support, shell);
        view->setDestination(destination.path());
        view->resize(1120, 780);
        view->show();
    }

    ConversionModel &model() { return view->model(); }
    ItemTableView *table() { return view->table(); }
    ItemTableModel *cells() { return view->table()->table(); }

    bool add(const QStringList &paths)
    {
        bool done = false;
        addThenFlag(model(), paths, done);
        return EventWait::until([&] { return done; });
    }

    bool convert()
    {
        bool done = false;
        convertThenFlag(model(), done);
        // The run's last act ends converting and then the task.
        return waitForRunEnd(model()) && EventWait::until([&] { return done; });
    }

    QTemporaryDir destination;
    PlayerInbox inbox;
    Updater updater;
    Support support;
    ShellActions shell;
    QStringList opened;
    std::unique_ptr<ConversionView> view;
};

bool haveMedia()
{
    return QFileInfo::exists(media("STING0001.tga")) && QFileInfo::exists(media("BUG_ANIM.mov"));
}

} // namespace

// An empty window: the drop prompt, nothing to convert or remove, all six formats, and its records
// published for the menus.
TEST(BatchWindow, EmptyWindowOffersOnlyAdding)
{
    Window w;
    auto *list = qobject_cast<QStackedWidget *>(w.view->emptyState()->parentWidget());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->currentWidget(), w.view->emptyState());
    EXPECT_FALSE(w.view->emptyState()->problemLabel()->isVisible());
    EXPECT_FALSE(w.view->convertBar()->convertButton()->isEnabled());
    EXPECT_FALSE(w.view->convertBar()->stopButton()->isVisible());
    EXPECT_EQ(w.view->convertBar()->statusButton()->status().toStdString(), "Nothing to convert");
    EXPECT_TRUE(w.view->listBar()->addButton()->isEnabled());
    EXPECT_FALSE(w.view->listBar()->removeButton()->isEnabled());
    EXPECT_EQ(w.view->listBar()->removeButton()->toolTip().toStdString(),
              "Select files in the list to remove them");
    EXPECT_FALSE(w.view->listBar()->summaryLabel()->isVisible());
    EXPECT_EQ(w.view->inspector()->formatPicker()->count(), 6);
    EXPECT_EQ(w.view->playerButton()->toolTip().toStdString(), "Open the player");

    CommandRegistry::shared().setActiveWindow(w.view.get());
    const auto batch = CommandRegistry::shared().batch();
    ASSERT_TRUE(batch.has_value());
    EXPECT_FALSE(batch->hasItems);
    EXPECT_FALSE(batch->canConvert);
    EXPECT_EQ(batch->formats.size(), 6);
    EXPECT_TRUE(CommandRegistry::shared().removeItems().has_value());

    w.view->playerButton()->click();
    EXPECT_EQ(w.opened, QStringList {QStringLiteral("player")});

    // A refusal that lists many files is shown whole: what does not fit can be scrolled to.
    QStringList lines {
        QStringLiteral("Nothing there can be converted: f0.txt (and 59 more). f0.txt is empty."), QString()};
    for (int i = 0; i < 60; ++i)
        lines << QStringLiteral("f%1.txt: f%1.txt is empty.").arg(i);
    w.model().setProblem(lines.join(u'\n'));
    QLabel *problem = w.view->emptyState()->problemLabel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return problem->isVisible(); }, TestWait::hangMs));
    QCoreApplication::processEvents();
    EXPECT_GE(problem->height(), problem->heightForWidth(problem->width()));
    // Drawn in red.
    const QImage drawn = problem->grab().toImage();
    bool red = false;
    for (int y = 0; y < drawn.height() && !red; ++y)
        for (int x = 0; x < drawn.width() && !red; ++x)
            red = drawn.pixelColor(x, y) == QColor(0xd1, 0x33, 0x2e);
    EXPECT_TRUE(red);
}

// The convert bar: the status is red while something blocks Convert, its tooltip and popover carry the
// whole text only when there is more than the line, a long status is shortened in the middle, and the
// buttons carry their symbols.
TEST(BatchWindow, ConvertBarShowsWhyConvertIsGreyed)
{
    Window w;
    ConvertBar *bar = w.view->convertBar();
    StatusButton *status = bar->statusButton();
    EXPECT_FALSE(status->blocking());
    EXPECT_TRUE(status->toolTip().isEmpty());
    EXPECT_FALSE(status->isEnabled());
    EXPECT_EQ(status->symbol().toStdString(), "chevron.right");
    EXPECT_FALSE(bar->convertButton()->icon().isNull());
    EXPECT_FALSE(bar->stopButton()->icon().isNull());
    EXPECT_EQ(bar->stopButton()->palette().color(QPalette::ButtonText), QColor(0xd1, 0x33, 0x2e));
    EXPECT_EQ(bar->progressBar()->maximumWidth(), 130);

    // One line: red, nothing more to show, no tooltip.
    w.model().setProblem(QStringLiteral("Could not clear the destination: it is gone."));
    EXPECT_TRUE(status->blocking());
    EXPECT_EQ(status->textColour(), QColor(0xd1, 0x33, 0x2e));
    EXPECT_FALSE(status->isEnabled());
    EXPECT_TRUE(status->toolTip().isEmpty());
    EXPECT_FALSE(bar->convertButton()->isEnabled());

    // More than one line: the chevron opens the whole text, which is also the tooltip.
    const QString detail = QStringLiteral("These names are taken — rows 1, 2:\n\n1.SWS\n2.SWS");
    w.model().setProblem(detail);
    EXPECT_EQ(status->status().toStdString(), "These names are taken.");
    EXPECT_TRUE(status->isEnabled());
    EXPECT_EQ(status->toolTip(), detail);
    status->click();
    EXPECT_TRUE(w.model().showingDetail());
    EXPECT_EQ(status->symbol().toStdString(), "chevron.down");
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->popover()->isVisible(); }, TestWait::hangMs));
    EXPECT_EQ(bar->popover()->text(), detail);
    EXPECT_LE(bar->popover()->height(), 260);
    EXPECT_LE(bar->popover()->width(), 460);
    bar->popover()->hide();
    EXPECT_FALSE(w.model().showingDetail());

    // A long status is shortened in the middle, keeping its end.
    const QString longLine = QStringLiteral("Could not check the output names: ") + QString(300, u'x')
                             + QStringLiteral(" the end");
    w.model().setProblem(longLine);
    const QString shown = status->shownText();
    EXPECT_LT(shown.size(), longLine.size());
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Could not"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(" the end"))) << shown.toStdString();

    // Nothing in the way: secondary text, no tooltip that repeats the line.
    w.model().setProblem(std::nullopt);
    EXPECT_FALSE(status->blocking());
    EXPECT_NE(status->textColour(), QColor(0xd1, 0x33, 0x2e));
    EXPECT_TRUE(status->toolTip().isEmpty());
}

// Files an add could not use are listed whole behind the status line: the status button opens one line
// per refused file with its reason, as for validation problems.
TEST(BatchWindow, TheStatusButtonListsEveryRefusedFile)
{
    if (!haveMedia())
        GTEST_SKIP() << "no test media";
    QTemporaryDir sources;
    const QString folder = sources.filePath(QStringLiteral("junk"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile(folder + QStringLiteral("/empty.png")).open(QIODevice::WriteOnly);
    for (const char *name : {"junk.jpg", "broken.mov"}) {
        QFile file(folder + u'/' + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
    }
    ASSERT_TRUE(QFile::copy(media("BUG_ANIM.mov"), folder + QStringLiteral("/usable.mov")));
    Window w;
    ConvertBar *bar = w.view->convertBar();
    StatusButton *status = bar->statusButton();
    const auto popoverLines = [&] {
        status->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return bar->popover()->isVisible(); }, TestWait::hangMs));
        const QString text = bar->popover()->text();
        bar->popover()->hide();
        return text.split(u'\n');
    };

    // On an empty list a drop of which nothing can be used is refused naming the first file: the
    // status button opens every file with its reason.
    ASSERT_TRUE(w.add({folder + QStringLiteral("/junk.jpg"), folder + QStringLiteral("/empty.png")}));
    EXPECT_TRUE(w.model().items().isEmpty());
    EXPECT_TRUE(
        status->status().startsWith(QStringLiteral("Nothing there can be converted: junk.jpg (and 1 more).")))
        << status->status().toStdString();
    EXPECT_TRUE(status->blocking());
    ASSERT_TRUE(status->isEnabled());
    const QStringList refused = popoverLines();
    ASSERT_EQ(refused.size(), 4) << refused.join(u'\n').toStdString();
    EXPECT_EQ(refused.at(0), status->status());
    EXPECT_EQ(refused.at(1), QString());
    for (int i = 0; i < 2; ++i) {
        const QString name = QStringList {"junk.jpg", "empty.png"}.at(i);
        EXPECT_TRUE(refused.at(i + 2).startsWith(name + QStringLiteral(": ")))
            << refused.at(i + 2).toStdString();
        EXPECT_GT(refused.at(i + 2).size(), name.size() + 5) << refused.at(i + 2).toStdString(); // a reason
    }

    ASSERT_TRUE(w.add({folder}));
    ASSERT_EQ(w.model().items().size(), 1);
    EXPECT_TRUE(status->status().startsWith(QStringLiteral("Not added: 3 files (")))
        << status->status().toStdString();
    ASSERT_TRUE(status->isEnabled());
    const QStringList lines = popoverLines();
    ASSERT_EQ(lines.size(), 3) << lines.join(u'\n').toStdString();
    QStringList names;
    for (const QString &line : lines) {
        names << line.section(QStringLiteral(": "), 0, 0);
        EXPECT_GT(line.section(QStringLiteral(": "), 1).size(), 3) << line.toStdString(); // a reason
    }
    names.sort();
    EXPECT_EQ(names, (QStringList {"broken.mov", "empty.png", "junk.jpg"}));

    // The list goes with its note.
    ASSERT_TRUE(w.add({media("STING0001.tga")}));
    EXPECT_FALSE(status->isEnabled());
    EXPECT_FALSE(w.model().hasDetail());
}

// Rows fill the table; selecting in the table selects in the model and enables Remove, which removes.
TEST(BatchWindow, TableSelectionAndRemove)
{
    if (!haveMedia())
        GTEST_SKIP() << "no test media";
    Window w;
    ASSERT_TRUE(w.add({media("BUG_ANIM.mov"), media("STING0001.tga")}));
    ASSERT_EQ(w.cells()->rowCount(), 2);
    EXPECT_TRUE(w.table()->isVisible());
    EXPECT_EQ(w.view->listBar()->summaryLabel()->text().toStdString(), "2 items · 51 frames");
    EXPECT_EQ(w.cells()
                  ->index(0, ItemTableModel::nameColumn)
                  .data(ItemTableModel::symbolRole)
                  .toString()
                  .toStdString(),
              "film");
    EXPECT_EQ(w.cells()
                  ->headerData(ItemTableModel::numberColumn, Qt::Horizontal, Qt::DisplayRole)
                  .toString()
                  .toStdString(),
              "Number");

    w.table()->selectRow(1);
    EXPECT_EQ(w.model().selection(), QSet<QString> {w.cells()->rowId(1)});
    EXPECT_TRUE(w.view->listBar()->removeButton()->isEnabled());
    EXPECT_EQ(w.view->listBar()->removeButton()->toolTip().toStdString(),
              "Remove the selected files from the list");
    w.view->listBar()->removeButton()->click();
    EXPECT_EQ(w.cells()->rowCount(), 1);
    EXPECT_TRUE(w.table()->selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(w.view->listBar()->summaryLabel()->text().toStdString(), "1 item · 50 frames");
}

// The footer counts rows and frames; one row is singular, "frames" stays plural for every count.
TEST(BatchWindow, ListSummaryCountsRowsAndFrames)
{
    const auto rows = [](std::initializer_list<qint64> frames) {
        QList<Item> items;
        for (const qint64 n : frames) {
            Item item;
            item.frames = n;
            items.append(item);
        }
        return items;
    };
    EXPECT_EQ(ListBar::summary({}), QString());
    EXPECT_EQ(ListBar::summary(rows({1})), QStringLiteral("1 item · 1 frames"));
    EXPECT_EQ(ListBar::summary(rows({0})), QStringLiteral("1 item · 0 frames"));
    EXPECT_EQ(ListBar::summary(rows({100, 50, 1})), QStringLiteral("3 items · 151 frames"));
}

// The table's columns start at their ideal widths, never get narrower than their minimum, and can be
// widened by the user; the status reasons show whole, and any cell that shows its text cut has the whole
// text as its tooltip.
TEST(BatchWindow, ColumnsShowTheReasonsWholeAndCutTextsHaveTooltips)
{
    if (!haveMedia())
        GTEST_SKIP() << "no test media";
    Window w;
    QTemporaryDir sources;
    const QString copy = sources.filePath(QStringLiteral("OTHER.mov"));
    ASSERT_TRUE(QFile::copy(media("BUG_ANIM.mov"), copy));
    ASSERT_TRUE(w.add({media("BUG_ANIM.mov"), media("STING0001.tga"), media("WIPE_A0001.tga"), copy}));
    ASSERT_EQ(w.cells()->rowCount(), 4);
    QFile(w.destination.filePath(QStringLiteral("9.SWS"))).open(QIODevice::WriteOnly);
    w.model().setSequential(false);
    const QStringList names {
        QStringLiteral("x"), QStringLiteral("9"), QStringLiteral("7"), QStringLiteral("7")};
    for (int row = 0; row < 4; ++row)
        w.model().setField(w.cells()->rowId(row), names.at(row));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.model().issues().size() == 4; }, TestWait::hangMs));
    QTest::qWait(100);

    QHeaderView *header = w.table()->horizontalHeader();
    EXPECT_EQ(header->sectionSize(ItemTableModel::sourceColumn), 130);
    EXPECT_EQ(header->sectionSize(ItemTableModel::numberColumn), 86);
    EXPECT_EQ(header->sectionSize(ItemTableModel::savesAsColumn), 200);
    EXPECT_EQ(header->sectionSize(ItemTableModel::statusColumn), 130);
    int total = 0;
    for (int column = 0; column < ItemTableModel::columnCount_; ++column) {
        EXPECT_EQ(header->sectionResizeMode(column), QHeaderView::Interactive) << column;
        total += header->sectionSize(column);
    }
    EXPECT_EQ(total, w.table()->viewport()->width()) << "the Name column takes what the others leave";

    const auto option = [&](int row, int column) {
        QStyleOptionViewItem item;
        item.initFrom(w.table()->viewport());
        item.font = w.table()->font();
        item.rect = w.table()->visualRect(w.cells()->index(row, column));
        return item;
    };
    QStringList reasons;
    for (int row = 0; row < 4; ++row) {
        const QModelIndex status = w.cells()->index(row, ItemTableModel::statusColumn);
        EXPECT_EQ(w.cells()->cellOf(row, ItemTableModel::statusColumn), Cell::issue);
        reasons << status.data().toString();
        EXPECT_EQ(ItemDelegate::cutText(option(row, ItemTableModel::statusColumn), status), QString())
            << status.data().toString().toStdString() << " is cut";
    }
    EXPECT_EQ(reasons.join(u',').toStdString(), "needs a name,already there,duplicate,duplicate");

    // No column narrower than its minimum; any can be widened.
    header->resizeSection(ItemTableModel::statusColumn, 40);
    EXPECT_EQ(header->sectionSize(ItemTableModel::statusColumn), 96);
    header->resizeSection(ItemTableModel::statusColumn, 400);
    EXPECT_EQ(header->sectionSize(ItemTableModel::statusColumn), 400);
    header->resizeSection(ItemTableModel::sourceColumn, 10);
    EXPECT_EQ(header->sectionSize(ItemTableModel::sourceColumn), 110);
    header->resizeSection(ItemTableModel::nameColumn, 500);
    EXPECT_EQ(header->sectionSize(ItemTableModel::nameColumn), 500);
    // Reordering the rows starts the table over but keeps the widths.
    w.model().setSelection({w.cells()->rowId(3)});
    w.model().moveSelection(-1);
    EXPECT_EQ(w.cells()->rowId(2), copy);
    EXPECT_EQ(header->sectionSize(ItemTableModel::statusColumn), 400);
    EXPECT_EQ(header->sectionSize(ItemTableModel::nameColumn), 500);

    // A cut text shows whole as the cell's tooltip.
    header->resizeSection(ItemTableModel::nameColumn, 60);
    const QModelIndex name = w.cells()->index(0, ItemTableModel::nameColumn);
    EXPECT_EQ(ItemDelegate::cutText(option(0, ItemTableModel::nameColumn), name),
              QStringLiteral("BUG_ANIM.mov"));
    const QRect cell = w.table()->visualRect(name);
    QHelpEvent help(QEvent::ToolTip, cell.center(), w.table()->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(w.table()->viewport(), &help);
    EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, TestWait::hangMs));
    EXPECT_EQ(QToolTip::text().toStdString(), "BUG_ANIM.mov");
    QToolTip::hideText();
}

// Dragging the edge between two columns sizes the column to its left, and the edge follows the pointer:
// the columns to its right move along and the Name column keeps its width. Once the table changes size,
// the Name column takes what the others leave again.
TEST(BatchWindow, DraggingAColumnEdgeSizesTheColumnToItsLeft)
{
    if (!haveMedia())
        GTEST_SKIP() << "no test media";
    Window w;
    ASSERT_TRUE(w.add({media("BUG_ANIM.mov")}));
    QHeaderView *header = w.table()->horizontalHeader();
    ASSERT_TRUE(header->isVisible());
    const struct Case
    {
        int column; // the column left of the dragged edge
        int by;
    } cases[] = {
        {ItemTableModel::sourceColumn, 60},
        {ItemTableModel::sourceColumn, -15},
        {ItemTableModel::savesAsColumn, -30},
        {ItemTableModel::statusColumn, 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "column " << c.column << " by " << c.by);
        const int name = header->sectionSize(ItemTableModel::nameColumn);
        const int before = header->sectionSize(c.column);
        const int edge = header->sectionViewportPosition(c.column) + before;
        const int y = header->height() / 2;
        QTest::mousePress(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(edge - 1, y));
        QTest::mouseMove(header->viewport(), QPoint(edge - 1 + c.by / 2, y));
        QTest::mouseMove(header->viewport(), QPoint(edge - 1 + c.by, y));
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(edge - 1 + c.by, y));
        QTest::qWait(100); // a sideways scroll bar may show up and lay the table out again
        EXPECT_EQ(header->sectionSize(c.column), before + c.by);
        EXPECT_EQ(header->sectionSize(ItemTableModel::nameColumn), name);
        EXPECT_EQ(header->sectionViewportPosition(c.column) + header->sectionSize(c.column), edge + c.by);
    }

    w.view->resize(1180, 780);
    QTest::qWait(50);
    int total = 0;
    for (int column = 0; column < ItemTableModel::columnCount_; ++column)
        total += header->sectionSize(column);
    EXPECT_EQ(total, w.table()->viewport()->width());
}

// Numbering sequentially, only the first row has a field; Tab leaves the table. Switched off, every row
// has one and Tab walks from field to field.
TEST(BatchWindow, NumberFieldsAndTheTabWalk)
{
    if (!haveMedia())
        GTEST_SKIP() << "no test media";
    Window w;
    ASSERT_TRUE(w.add({media("BUG_ANIM.mov"), media("STING0001.tga"), media("WIPE_A0001.tga")}));
    ASSERT_EQ(w.cells()->rowCount(), 3);
    EXPECT_EQ(w.cells()->cellOf(0, ItemTableModel::numberColumn), Cell::numberField);
    EXPECT_EQ(w.cells()->cellOf(1, ItemTableModel::numberColumn), Cell::readOnlyNumber);
    EXPECT_FALSE(w.cells()->flags(w.cells()->index(1, ItemTableModel::numberColumn)) & Qt::ItemIsEditable);

    const QString first = w.cells()->rowId(0);
    w.model().setFocusedRow(first);
    auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(field, nullptr);
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("7"));
    EXPECT_EQ(w.model().raw(w.cells()->rowId(1)).toStdString(), "8");
    EXPECT_EQ(w.cells()->index(2, ItemTableModel::numberColumn).data().toString().toStdString(), "9");
    // The only field: Tab is not consumed, focus leaves the table.
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_FALSE(w.table()->isAncestorOf(QApplication::focusWidget()));

    w.view->listBar()->sequentialSwitch()->click();
    EXPECT_FALSE(w.model().sequential());
    EXPECT_EQ(w.cells()->cellOf(1, ItemTableModel::numberColumn), Cell::numberField);
    w.model().setFocusedRow(first);
    field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(field, nullptr)
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none")
        << " focused=" << w.model().focusedRow().value_or(QStringLiteral("-")).toStdString();
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_EQ(w.model().focusedRow(), std::optional<QString>(w.cells()->rowId(1)));
    auto *second = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->text().toStdString(), "8");
    QTest::keyClick(second, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(w.model().focusedRow(), std::optional<QString>(first));
}

// A clip name field shows what the model kept: upper case, four characters.
TEST(BatchWindow, ClipNameFieldShowsTheCorrectedName)
{
    if (!haveMedia())
        GTEST_SKIP() << "no test media";
    Window w;
    ASSERT_TRUE(w.add({media("STING0001.tga")}));
    w.model().setFormat(OutputFormat::sonyTGA);
    EXPECT_EQ(w.cells()
                  ->headerData(ItemTableModel::numberColumn, Qt::Horizontal, Qt::DisplayRole)
                  .toString()
                  .toStdString(),
              "Clip name");
    w.model().setFocusedRow(w.cells()->rowId(0));
    auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->placeholderText().toStdString(), "ABCD");
    QTest::keyClicks(field, QStringLiteral("wipes"));
    EXPECT_EQ(field->text().toStdString(), "WIPE");
    EXPECT_EQ(w.cells()->index(0, ItemTableModel::savesAsColumn).data().toString().toStdString(), "WIPE/");

    // The other namings: a movie keeps its source's name until one is typed; a name from the source
    // drops the source's extension.
    w.model().setFormat(OutputFormat::quicktime);
    EXPECT_EQ(w.cells()->index(0, ItemTableModel::savesAsColumn).data().toString().toStdString(),
              "STING0001.mov");
    EXPECT_EQ(w.cells()
                  ->index(0, ItemTableModel::numberColumn)
                  .data(ItemTableModel::placeholderRole)
                  .toString()
                  .toStdString(),
              "STING0001");
    w.model().setField(w.cells()->rowId(0), QStringLiteral("a:b"));
    EXPECT_EQ(w.cells()
                  ->index(0, ItemTableModel::savesAsColumn)
                  .data(ItemTableModel::toneRole)
                  .value<ItemTableModel::Tone>(),
              ItemTableModel::Tone::tertiary);
    w.model().setFormat(OutputFormat::kframeTGA);
    EXPECT_EQ(w.cells()->index(0, ItemTableModel::savesAsColumn).data().toString().toStdString(),
              "STING0001/");
}

// The inspector shows each control where the format and rows call for it, and refilling its pickers
// stores nothing.
TEST(BatchWindow, InspectorFollowsTheFormatAndWritesOnlyChoices)
{
    if (!haveMedia())
        GTEST_SKIP() << "no test media";
    Window w;
    Inspector *inspector = w.view->inspector();
    SettingsStore &settings = SettingsStore::shared();
    w.model().setStandards({QStringLiteral("1080i50"), QStringLiteral("720p50")});
    EXPECT_EQ(inspector->standardPicker()->currentText().toStdString(), "1080i50");
    EXPECT_FALSE(settings.contains(SettingsKey::standard));

    ASSERT_TRUE(w.add({media("BUG_ANIM.mov"), media("WIPE_A0001.tga")}));
    EXPECT_FALSE(settings.contains(SettingsKey::format));
    EXPECT_TRUE(inspector->tgaInterlacedSwitch()->isVisible());
    EXPECT_TRUE(inspector->includeAudioSwitch()->isVisible());
    EXPECT_TRUE(inspector->playbackSection()->isVisible());
    EXPECT_FALSE(inspector->fieldOrderPicker()->isVisible());

    const int tga = inspector->formatPicker()->findText(QStringLiteral("K-Frame TGA"));
    ASSERT_GE(tga, 0);
    inspector->formatPicker()->setCurrentIndex(tga);
    emit inspector->formatPicker()->activated(tga);
    EXPECT_EQ(w.model().format(), OutputFormat::kframeTGA);
    EXPECT_TRUE(settings.contains(SettingsKey::format));
    EXPECT_TRUE(inspector->fieldOrderPicker()->isVisible());
    EXPECT_FALSE(inspector->playbackSection()->isVisible());
    EXPECT_FALSE(inspector->includeAudioSwitch()->isVisible());
    EXPECT_EQ(inspector->cautionLabel()->text().toStdString(),
              "K-Frame TGA frame naming is assumed from documentation, not tested.");
    EXPECT_EQ(w.cells()->cellOf(0, ItemTableModel::numberColumn), Cell::fromSource);

    w.model().setFormat(OutputFormat::quicktime);
    EXPECT_FALSE(inspector->standardPicker()->isVisible());
    EXPECT_TRUE(inspector->frameRatePicker()->isVisible());
    EXPECT_EQ(inspector->frameRatePicker()->currentText().toStdString(), "25");
    EXPECT_FALSE(inspector->fieldOrderPicker()->isVisible());
    inspector->tgaInterlacedSwitch()->click();
    EXPECT_TRUE(w.model().tgaInterlaced());
    EXPECT_TRUE(inspector->fieldOrderPicker()->isVisible());

    inspector->writeBesideSwitch()->click();
    EXPECT_TRUE(w.model().writeBeside());
    EXPECT_FALSE(inspector->changeButton()->isEnabled());
    EXPECT_FALSE(inspector->clearButton()->isEnabled());
}

// A run turns the predictions into chips: picking follows the modifier keys, a drag of a picked chip
// carries every picked output in table order, and a double click hands the output to the player.
TEST(BatchWindow, ChipsAfterARun)
{
    if (!haveMedia())
        GTEST_SKIP() << "no test media";
    Window w;
    ASSERT_TRUE(w.add({media("STING0001.tga"), media("WIPE_A0001.tga")}));
    w.model().setFormat(OutputFormat::tgaSeq);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.model().canConvert(); }, TestWait::hangMs))
        << w.model().status().toStdString();
    ASSERT_TRUE(w.convert());
    ASSERT_EQ(w.model().written().size(), 2) << w.model().status().toStdString();
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(w.cells()->cellOf(row, ItemTableModel::savesAsColumn), Cell::chip);
        EXPECT_EQ(w.cells()->cellOf(row, ItemTableModel::statusColumn), Cell::done);
    }
    EXPECT_TRUE(w.cells()->index(0, ItemTableModel::savesAsColumn).data().toString().endsWith(u'/'));

    const Item first = w.model().items().at(0);
    const Item second = w.model().items().at(1);
    w.table()->selectRow(0);
    OutputChips::pick(w.model(), second, Qt::NoModifier);
    EXPECT_TRUE(w.model().selection().isEmpty());
    EXPECT_TRUE(w.table()->selectionModel()->selectedRows().isEmpty());
    EXPECT_TRUE(w.cells()->index(1, ItemTableModel::savesAsColumn).data(ItemTableModel::pickedRole).toBool());
    EXPECT_EQ(OutputChips::dragHelp(w.model(), second).toStdString(),
              "Drag to the File Manager, or double-click to play it");
    OutputChips::pick(w.model(), first, Qt::ControlModifier);
    EXPECT_EQ(OutputChips::draggedURLs(w.model(), second),
              (QList<QUrl> {w.model().written().value(first.id).url(),
                            w.model().written().value(second.id).url()}));
    EXPECT_EQ(OutputChips::dragHelp(w.model(), first).toStdString(),
              "Drag 2 files to the File Manager, or double-click to play this one");

    // A double click on the chip: the first press picks it alone, the second plays it.
    const QRect chip = w.table()->chipRect(0);
    ASSERT_FALSE(chip.isEmpty());
    QTest::mouseClick(w.table()->viewport(), Qt::LeftButton, Qt::NoModifier, chip.center());
    EXPECT_EQ(w.model().picked(), QSet<QString> {first.id});
    QTest::mouseDClick(w.table()->viewport(), Qt::LeftButton, Qt::NoModifier, chip.center());
    QTest::mouseRelease(w.table()->viewport(), Qt::LeftButton, Qt::NoModifier, chip.center());
    EXPECT_EQ(w.opened, QStringList {QStringLiteral("player")});
    EXPECT_EQ(w.inbox.request(), std::optional<QUrl>(w.model().written().value(first.id).url()));

    // Opening the Convert menu with the mouse and choosing in it is no click that drops the picks:
    // "Play Converted File" stays offered and plays the picked chip's output.
    w.opened.clear();
    ShellActions actions;
    QMainWindow menus;
    menus.setCentralWidget(w.view.get()); // handed back below
    MenuBarBuilder::install(&menus, CommandRegistry::shared(), actions);
    menus.resize(1120, 800);
    menus.show();
    CommandRegistry::shared().setActiveWindow(&menus);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menus));
    QTest::qWait(250); // settled in its new window; the chip's own claim on clicks has run out
    OutputChips::pick(w.model(), second, Qt::NoModifier);
    QMenuBar *bar = menus.menuBar();
    QAction *convertTitle = nullptr;
    for (QAction *action : bar->actions())
        if (action->text().remove(u'&') == QLatin1String("Convert"))
            convertTitle = action;
    ASSERT_NE(convertTitle, nullptr);
    QMenu *convertMenu = convertTitle->menu();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(convertTitle).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return convertMenu->isVisible(); }, TestWait::hangMs));
    QTest::qWait(150);
    EXPECT_EQ(w.model().picked(), QSet<QString> {second.id});
    QAction *play = nullptr;
    for (QAction *action : convertMenu->actions())
        if (action->text() == QLatin1String("Play Converted File"))
            play = action;
    ASSERT_NE(play, nullptr);
    EXPECT_TRUE(play->isEnabled());
    QTest::mouseClick(
        convertMenu, Qt::LeftButton, Qt::NoModifier, convertMenu->actionGeometry(play).center());
    QTest::qWait(150);
    EXPECT_EQ(w.model().picked(), QSet<QString> {second.id});
    EXPECT_EQ(w.opened, QStringList {QStringLiteral("player")});
    EXPECT_EQ(w.inbox.request(), std::optional<QUrl>(w.model().written().value(second.id).url()));

    // A click anywhere else that no chip claims drops them.
    QTest::mouseClick(w.view->listBar(), Qt::LeftButton);
    QTest::qWait(150);
    EXPECT_TRUE(w.model().picked().isEmpty());
    menus.takeCentralWidget()->setParent(nullptr);
}

// A converted row shows its chip and "Done" only while it would write that output again. Given a name
// that the user's own clip or folder holds, it reads "already there" as a fresh row of that name does, and
// the status line and Convert follow the check of the names; a new format takes every chip away. A row
// left alone keeps its chip.
TEST(BatchWindow, AConvertedRowGivenATakenNameShowsItIsAlreadyThere)
{
    if (!haveMedia())
        GTEST_SKIP() << "no test media";
    QTemporaryDir sources;
    const QStringList clips {media("BUG_ANIM.mov"),
                             sources.filePath(QStringLiteral("SECOND.mov")),
                             sources.filePath(QStringLiteral("THIRD.mov"))};
    for (int i = 1; i < 3; ++i)
        ASSERT_TRUE(QFile::copy(clips.at(0), clips.at(i)));
    Window w;
    ConversionModel &model = w.model();
    ConvertBar *bar = w.view->convertBar();
    ASSERT_TRUE(w.add(clips));
    ASSERT_EQ(model.items().size(), 3) << model.status().toStdString();
    model.setFormat(OutputFormat::quicktime);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.canConvert(); }, TestWait::hangMs))
        << model.status().toStdString();
    ASSERT_TRUE(w.convert());
    const auto cell = [&](int row, int column) { return w.cells()->cellOf(row, column); };
    const auto text = [&](int row, int column) { return w.cells()->index(row, column).data().toString(); };
    for (int row = 0; row < 3; ++row) {
        ASSERT_EQ(cell(row, ItemTableModel::savesAsColumn), Cell::chip) << model.status().toStdString();
        ASSERT_EQ(cell(row, ItemTableModel::statusColumn), Cell::done);
    }
    const QString lastRun = model.lastLog();
    const QString dest = w.destination.path();

    // A clip of the user's: the row tells that the name is taken, as a fresh row of that name does.
    ASSERT_TRUE(QFile::copy(clips.at(0), dest + QStringLiteral("/holiday.mov")));
    model.setField(model.items().at(0).id, QStringLiteral("holiday"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cell(0, ItemTableModel::statusColumn) == Cell::issue; },
                                TestWait::hangMs))
        << text(0, ItemTableModel::statusColumn).toStdString();
    EXPECT_EQ(text(0, ItemTableModel::statusColumn), QStringLiteral("already there"));
    EXPECT_EQ(cell(0, ItemTableModel::savesAsColumn), Cell::prediction);
    EXPECT_EQ(text(0, ItemTableModel::savesAsColumn), QStringLiteral("holiday.mov"));
    EXPECT_EQ(bar->statusButton()->status(), lastRun);

    // A folder of the user's: the row says so, and so does the status line, which holds Convert back.
    ASSERT_TRUE(QDir().mkpath(dest + QStringLiteral("/keep.mov")));
    QFile(dest + QStringLiteral("/keep.mov/notes.txt")).open(QIODevice::WriteOnly);
    model.setField(model.items().at(1).id, QStringLiteral("keep"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bar->convertButton()->isEnabled(); }, TestWait::hangMs))
        << bar->statusButton()->status().toStdString();
    EXPECT_EQ(bar->statusButton()->status(),
              QStringLiteral("keep.mov is already there as a folder holding notes.txt."));
    EXPECT_TRUE(bar->statusButton()->blocking());
    EXPECT_EQ(cell(1, ItemTableModel::statusColumn), Cell::issue);
    EXPECT_EQ(text(1, ItemTableModel::statusColumn), QStringLiteral("already there"));
    EXPECT_EQ(cell(1, ItemTableModel::savesAsColumn), Cell::prediction);
    // The row left alone keeps its chip.
    EXPECT_EQ(cell(2, ItemTableModel::savesAsColumn), Cell::chip);
    EXPECT_EQ(cell(2, ItemTableModel::statusColumn), Cell::done);

    // Another format: no row shows the chip of the one before.
    model.setFormat(OutputFormat::sonyTGA);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(cell(row, ItemTableModel::savesAsColumn), Cell::prediction) << row;
        EXPECT_NE(cell(row, ItemTableModel::statusColumn), Cell::done) << row;
    }
    EXPECT_TRUE(model.written().isEmpty());
}

// Local files dropped anywhere on the window are added; anything else is not taken.
TEST(BatchWindow, DroppedLocalFilesAreAdded)
{
    if (!haveMedia())
        GTEST_SKIP() << "no test media";
    Window w;
    QMimeData remote;
    remote.setUrls({QUrl(QStringLiteral("https://example.com/clip.mov"))});
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.view.get(), &refused);
    EXPECT_FALSE(refused.isAccepted());

    // Nothing usable on an empty list: the refusal shows under the drop prompt.
    QTemporaryDir dir;
    QFile notes(dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("text");
    notes.close();
    ASSERT_TRUE(w.add({notes.fileName()}));
    EXPECT_TRUE(w.model().problem().has_value());
    EXPECT_TRUE(w.view->emptyState()->problemLabel()->isVisible());
    EXPECT_EQ(w.view->emptyState()->problemLabel()->text(), w.model().problem().value_or(QString()));
    EXPECT_TRUE(w.view->emptyState()->problemLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);

    QMimeData local;
    local.setUrls({QUrl::fromLocalFile(media("STING0001.tga"))});
    QDragEnterEvent offered(QPoint(10, 10), Qt::CopyAction, &local, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.view.get(), &offered);
    EXPECT_TRUE(offered.isAccepted());
    // Straight to the window: outside a real drag session the application does not route drops.
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &local, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject *>(w.view.get())->event(&drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.cells()->rowCount() == 1; }, TestWait::hangMs));
    EXPECT_EQ(w.model().items().first().name.toStdString(), "STING0001.tga");
}

// Dropped files are taken as copies (or links), never as moves, whatever the source proposes.
TEST(BatchWindow, DroppedFilesAreNeverTakenAsAMove)
{
    if (!haveMedia())
        GTEST_SKIP() << "no test media";
    Window w;
    QMimeData local;
    local.setUrls({QUrl::fromLocalFile(media("STING0001.tga"))});
    expectFileDropsTakenAsCopies(
        w.view.get(), local, QPoint(10, 10), [](bool) {}, [](bool) {});
    // A drop taken as a copy still adds the file.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.cells()->rowCount() == 1; }, TestWait::hangMs));
}

// File > Clear Destination… follows the destination's listing as the inspector's Clear… does, also when
// another program adds files to the folder or takes them away; a listing emptied behind its back asks
// nothing. Unlike the inspector's buttons, the File menu's destination items stay offered while writing
// beside the sources: they act on the chosen folder, which is still there.
TEST(BatchWindow, ClearDestinationFollowsTheFolder)
{
    Window w;
    CommandRegistry::shared().setActiveWindow(w.view.get());
    FileMenu menu(CommandRegistry::shared());
    QAction *clear = nullptr;
    QAction *reveal = nullptr;
    for (QAction *action : menu.actions()) {
        if (action->text() == QStringLiteral("Clear Destination…"))
            clear = action;
        if (action->text() == QStringLiteral("Show Destination in File Manager"))
            reveal = action;
    }
    ASSERT_NE(clear, nullptr);
    ASSERT_NE(reveal, nullptr);
    QTest::qWait(200); // the window watches its destination once shown
    EXPECT_FALSE(clear->isEnabled());
    EXPECT_TRUE(reveal->isEnabled());
    EXPECT_FALSE(w.view->inspector()->clearButton()->isEnabled());

    const QString file = w.destination.filePath(QStringLiteral("other.mov"));
    QFile(file).open(QIODevice::WriteOnly);
    EXPECT_TRUE(QTest::qWaitFor([&] { return clear->isEnabled(); }, TestWait::hangMs));
    EXPECT_TRUE(w.view->inspector()->clearButton()->isEnabled());

    w.model().setWriteBeside(true);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !w.view->inspector()->clearButton()->isEnabled(); }, TestWait::hangMs));
    EXPECT_TRUE(clear->isEnabled());
    EXPECT_TRUE(reveal->isEnabled());
    w.model().setWriteBeside(false);

    ASSERT_TRUE(QFile::remove(file));
    // Whatever publishes the record first, here a change of the window's own state before the watcher's
    // report is acted on, the inspector's Clear… turns with the menu's item.
    w.model().setClearableCount(w.model().clearableCount() + 1);
    EXPECT_FALSE(clear->isEnabled());
    EXPECT_FALSE(w.view->inspector()->clearButton()->isEnabled());
    EXPECT_EQ(w.view->inspector()->destinationContents()->text(), QStringLiteral("Empty"));
    // Asked all the same (an older record): there is nothing to move, so nothing is asked.
    w.model().batchCommands().clearDestination();
    EXPECT_FALSE(w.model().askingToClear());
}

// The count the inspector shows is that of the folder at the destination's path: after the folder was
// renamed away, when the window becomes active, when a run has made the folder again and when files are
// added to the new folder (its watcher reports them; a watch left on the renamed folder would not).
TEST(BatchWindow, TheDestinationCountIsThatOfTheFolderAtItsPath)
{
    if (!haveMedia())
        GTEST_SKIP() << "no test media";
    Window w;
    const QString folder = w.destination.filePath(QStringLiteral("out"));
    const QString renamed = w.destination.filePath(QStringLiteral("out renamed"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile(folder + QStringLiteral("/first.mov")).open(QIODevice::WriteOnly);
    w.view->setDestination(folder);
    const auto shown = [&] { return w.view->inspector()->destinationContents()->text(); };
    const auto present = [&] {
        return DestinationFolder::summary(
            QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
    };
    const auto add = [&](const QString &path) { QFile(path).open(QIODevice::WriteOnly); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown() == QStringLiteral("1 item"); }, TestWait::hangMs))
        << shown().toStdString();

    ASSERT_TRUE(QDir().rename(folder, renamed));
    add(renamed + QStringLiteral("/a.mov"));
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == QStringLiteral("Empty"); }, TestWait::hangMs))
        << shown().toStdString();

    ASSERT_TRUE(w.add({media("STING0001.tga")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.model().canConvert(); }, TestWait::hangMs))
        << w.model().status().toStdString();
    ASSERT_TRUE(w.convert());
    ASSERT_EQ(w.model().written().size(), 1) << w.model().lastLog().toStdString();
    EXPECT_TRUE(w.model().written().cbegin()->path.startsWith(folder + u'/'));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == present(); }, TestWait::hangMs))
        << shown().toStdString() << " / " << present().toStdString();

    add(folder + QStringLiteral("/b.mov"));
    add(folder + QStringLiteral("/c.mov"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == present(); }, TestWait::hangMs))
        << shown().toStdString() << " / " << present().toStdString();
    add(renamed + QStringLiteral("/d.mov"));
    add(folder + QStringLiteral("/e.mov"));
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == present(); }, TestWait::hangMs))
        << shown().toStdString() << " / " << present().toStdString();
    add(folder + QStringLiteral("/f.mov"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == present(); }, TestWait::hangMs))
        << shown().toStdString() << " / " << present().toStdString();
}

// The folder at the destination's path moved away and another made there while the window stays in
// front: the count follows the new folder as it fills, without the application becoming active again.
TEST(BatchWindow, TheDestinationCountFollowsAFolderMadeAgainAtItsPath)
{
    Window w;
    const QString folder = w.destination.filePath(QStringLiteral("Orvane Out"));
    ASSERT_TRUE(QDir().mkpath(folder));
    w.view->setDestination(folder);
    const auto shown = [&] { return w.view->inspector()->destinationContents()->text(); };
    const auto add = [&](const QString &name) { QFile(folder + u'/' + name).open(QIODevice::WriteOnly); };
    const FolderWatcher &watcher = w.view->services().destination().watcher();
    add(QStringLiteral("old.mov"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown() == QStringLiteral("1 item"); }, TestWait::hangMs))
        << shown().toStdString();

    ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral(".old")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown() == QStringLiteral("Empty") && !watcher.active(); },
                                TestWait::hangMs))
        << shown().toStdString();
    ASSERT_TRUE(QDir().mkdir(folder));
    add(QStringLiteral("k1"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == QStringLiteral("1 item"); }, TestWait::hangMs))
        << shown().toStdString();
    for (const char *name : {"k2", "k3", "k4"})
        add(QLatin1String(name));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == QStringLiteral("4 items"); }, TestWait::hangMs))
        << shown().toStdString();
    EXPECT_EQ(watcher.watching(), QUrl::fromLocalFile(folder));
}

// Files dragged over a name or number field that is being edited are added, as anywhere on the window;
// the field keeps its text. The drop goes where the application routes one: to the innermost widget
// under the pointer that accepts drops (the offscreen platform runs no drag session of its own).
TEST(BatchWindow, FilesDroppedOnAFieldBeingEditedAreAdded)
{
    if (!haveMedia())
        GTEST_SKIP() << "no test media";
    Window w;
    ASSERT_TRUE(w.add({media("BUG_ANIM.mov")}));
    w.model().setFocusedRow(w.cells()->rowId(0));
    auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(field, nullptr);
    const QString typed = field->text();

    QWidget *top = w.view->window();
    const QPoint point = field->mapTo(top, field->rect().center());
    QWidget *target = top->childAt(point);
    ASSERT_EQ(target, field);
    while (target && !target->acceptDrops())
        target = target->parentWidget();
    ASSERT_EQ(target, w.view.get()) << (target ? target->metaObject()->className() : "nothing");

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(media("STING0001.tga"))});
    mime.setText(media("STING0001.tga")); // file managers offer the path as text as well
    const QPointF at = target->mapFrom(top, point);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.cells()->rowCount() == 2; }, TestWait::hangMs));
    EXPECT_EQ(w.model().items().at(1).name.toStdString(), "STING0001.tga");
    EXPECT_EQ(w.model().raw(w.cells()->rowId(0)), typed);
    EXPECT_EQ(field->text(), typed);
}

// A drag carries only the files that still exist, in the order given.
TEST(BatchWindow, DragsCarryOnlyExistingFiles)
{
    QTemporaryDir dir;
    QFile(dir.filePath(QStringLiteral("a.SWS"))).open(QIODevice::WriteOnly);
    QDir(dir.path()).mkdir(QStringLiteral("b"));
    const QUrl a = QUrl::fromLocalFile(dir.filePath(QStringLiteral("a.SWS")));
    const QUrl b = QUrl::fromLocalFile(dir.filePath(QStringLiteral("b")));
    const QUrl gone = QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.SWS")));
    EXPECT_EQ(MultiFileDrag::existing({b, gone, a}), (QList<QUrl> {b, a}));
    EXPECT_TRUE(MultiFileDrag::existing({gone}).isEmpty());
}

// The update banner's symbol is drawn in the accent colour; the rows' kinds all have a symbol.
TEST(BatchWindow, SymbolsAreDrawn)
{
    Updater updater;
    UpdateBanner banner(&updater);
    auto *symbol = banner.findChild<QLabel *>(QStringLiteral("symbol"));
    ASSERT_NE(symbol, nullptr);
    const QImage image = symbol->pixmap().toImage();
    ASSERT_FALSE(image.isNull());
    // The circle's rim, left of the arrow.
    const QColor rim = image.pixelColor(image.width() / 5, image.height() / 2);
    EXPECT_EQ(rim.rgb(), banner.palette().color(QPalette::Highlight).rgb());

    for (Item::Kind kind :
         {Item::Kind::sws, Item::Kind::eif, Item::Kind::clip, Item::Kind::still, Item::Kind::sequence})
        EXPECT_FALSE(Icons::named(Item::symbol(kind)).pixmap(16, 16).isNull())
            << Item::symbol(kind).toStdString();
}
