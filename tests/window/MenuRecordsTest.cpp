// The records the batch window publishes for the application's menus, read through the menus themselves:
// a batch window in a main window with the application's menu bar, the active window, on the scripted
// engine.
#include "BatchTestSupport.h"
#include "Orvane/app/CommandRegistry.h"
#include "Orvane/app/MenuBarBuilder.h"
#include "Orvane/app/PlayerInbox.h"
#include "Orvane/app/ShellActions.h"
#include "Orvane/app/Support.h"
#include "Orvane/app/Updater.h"
#include "Orvane/batch/model/ConversionModel.h"
#include "Orvane/batch/view/ConversionView.h"
#include "Orvane/platform/SettingsStore.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

QString item(const QString &id, const QString &status, const QString &extra = {})
{
    return QStringLiteral("send {\"event\":\"item\",\"id\":\"%1\",\"status\":\"%2\"%3}\n")
        .arg(id, status, extra);
}

// Converts, then flags the end.
QCoro::Task<> convertThenFlag(ConversionModel &model, bool &ended)
{
    co_await model.convert();
    ended = true;
}

// The menu titled `title` of the window's menu bar.
QMenu *menuOf(const QMainWindow &window, const QString &title)
{
    for (QAction *entry : window.menuBar()->actions())
        if (entry->menu() && entry->text().remove(u'&') == title)
            return entry->menu();
    return nullptr;
}

// A batch window in a main window with the application's menu bar, made the active window, on the
// scripted engine running `script`.
struct MenuBatchWindow
{
    explicit MenuBatchWindow(const QString &script)
        : tree(script)
        , view(new ConversionView(inbox, updater, support, shell, nullptr, tree.locator()))
    {
        window.setCentralWidget(view);
        MenuBarBuilder::install(&window, CommandRegistry::shared(), shell);
        CommandRegistry::shared().setActiveWindow(&window);
    }
    ~MenuBatchWindow() { CommandRegistry::shared().setActiveWindow(nullptr); }

    QMenu *menu(const QString &title) const { return menuOf(window, title); }
    // The item titled `title` in the menu titled `menu`.
    QAction *item(const QString &menu, const QString &title) const
    {
        if (QMenu *found = menuOf(window, menu))
            for (QAction *action : found->actions())
                if (action->text() == title)
                    return action;
        return nullptr;
    }

    FakeTree tree;
    PlayerInbox inbox;
    Updater updater;
    Support support;
    ShellActions shell;
    QMainWindow window;
    ConversionView *view;
};

// A script that scans each of `ids` as a clip and finds nothing wrong with the names.
QString listingScript(const QStringList &ids)
{
    QStringList scanned;
    for (const QString &id : ids)
        scanned << itemJson(id);
    return QStringLiteral("auto validate %1\nauto scan %2\nauto ping {\"pong\":true}\n")
        .arg(validationJson(QStringList(ids.size(), QString())),
             scanJson(scanned, QStringLiteral("mov_only")));
}

QStringList clipIds(int count)
{
    QStringList ids;
    for (int i = 0; i < count; ++i)
        ids << QStringLiteral("/src/CLIP_%1.mov").arg(i);
    return ids;
}

} // namespace

// Each event of a run costs the window what one event costs, whatever the list's length: a record goes to
// the menus only when what it says changed, so the run's events refresh no menu, and whether the
// selection can move is worked out when the rows or the selection change (through the index of row ids),
// never per event. The menus still follow what changes during the run: its start, the output of the row
// that Play Converted File plays, its end, and a new selection.
TEST(BatchWindowMenus, EachEventOfARunRefreshesNoMenuAndWalksNoRows)
{
    for (const int count : {10, 100}) {
        SCOPED_TRACE(count);
        for (const QString &key :
             {SettingsKey::format, SettingsKey::sequential, SettingsKey::destinationBookmark})
            SettingsStore::shared().remove(key);
        QStringList ids;
        QStringList scanned;
        QStringList codes;
        QString firstHalf;
        QString secondHalf;
        for (int i = 0; i < count; ++i) {
            ids << QStringLiteral("/src/CLIP_%1.mov").arg(i);
            scanned << itemJson(ids.last());
            codes << QString();
            (i < count / 2 ? firstHalf : secondHalf)
                += item(ids.last(), "converting")
                   + item(ids.last(), "done", QStringLiteral(",\"path\":\"/out/%1.SWS\"").arg(i + 1))
                   + QStringLiteral("send {\"event\":\"progress\",\"done\":%1,\"total\":%2}\n")
                         .arg(i + 1)
                         .arg(count);
        }
        // Half way through, the engine holds the run until the test pings it.
        MenuBatchWindow window(
            QStringLiteral("auto validate %1\nauto scan %2\nauto ping {\"pong\":true}\nwait convert 1\n")
                .arg(validationJson(codes), scanJson(scanned, QStringLiteral("mov_only")))
            + firstHalf + QStringLiteral("wait ping 1\n") + secondHalf
            + QStringLiteral("reply convert 1 {\"converted\":%1}\n").arg(count));
        CommandRegistry &registry = CommandRegistry::shared();
        QAction *moveUp = window.item(QStringLiteral("Edit"), QStringLiteral("Move Up"));
        QAction *moveDown = window.item(QStringLiteral("Edit"), QStringLiteral("Move Down"));
        QAction *convert = window.item(QStringLiteral("Convert"), QStringLiteral("Convert"));
        QAction *stop = window.item(QStringLiteral("Convert"), QStringLiteral("Stop"));
        QAction *play = window.item(QStringLiteral("Convert"), QStringLiteral("Play Converted File"));
        ASSERT_TRUE(moveUp && moveDown && convert && stop && play);

        ConversionModel &model = window.view->model();
        runTask(model.add(ids));
        ASSERT_EQ(model.items().size(), count);
        runTask(model.validate());
        // Every row but the first: it can go up, not down.
        model.setSelection(QSet<QString>(ids.cbegin() + 1, ids.cend()));
        EXPECT_TRUE(moveUp->isEnabled());
        EXPECT_FALSE(moveDown->isEnabled());
        const QString played = model.playRowId().value_or(QString());
        ASSERT_FALSE(played.isEmpty());
        EXPECT_FALSE(play->isEnabled());
        settleEvents();

        QSignalSpy menuRefreshes(&registry, &CommandRegistry::changed);
        const qint64 looked = model.outcomeRowsLooked();
        qint64 compared = 0;
        model.observeRowIdComparisons([&] { ++compared; });
        bool ended = false;
        convertThenFlag(model, ended);
        EXPECT_EQ(convert->text(), QStringLiteral("Converting…"));
        EXPECT_FALSE(convert->isEnabled());
        EXPECT_TRUE(stop->isEnabled());
        ASSERT_TRUE(waitFor([&] { return model.written().size() == count / 2; }));
        EXPECT_EQ(play->isEnabled(), model.written().contains(played)) << "the played row's output arrived";
        runTask(model.engine().ping());
        ASSERT_TRUE(waitFor([&] { return ended; }));
        settleEvents();
        model.observeRowIdComparisons({});
        ASSERT_EQ(model.written().size(), count) << model.status().toStdString();
        EXPECT_EQ(convert->text(), QStringLiteral("Convert"));
        EXPECT_TRUE(convert->isEnabled());
        EXPECT_FALSE(stop->isEnabled());
        EXPECT_TRUE(play->isEnabled());

        // The run's start and end and the played row's output, and nothing for each event: a row's
        // events used to publish every record three times, and each publication refreshed every menu.
        EXPECT_LE(menuRefreshes.count(), 8);
        // Two events a row, each finding its row by id; asking the whole selection whether it can move
        // would compare an id for each selected row at each event.
        const qint64 eventLooks = model.outcomeRowsLooked() - looked;
        EXPECT_EQ(eventLooks, 2 * count);
        EXPECT_LE(compared, 3 * eventLooks);

        model.setSelection({ids.first()});
        EXPECT_FALSE(moveUp->isEnabled());
        EXPECT_TRUE(moveDown->isEnabled());
    }
}

// Edit > Remove from List is enabled exactly while the list bar's Remove is: while a row is selected,
// and not once the selection is gone, whether by removing the rows or by selecting none.
TEST(BatchWindowMenus, RemoveFromListIsEnabledExactlyWhenTheListBarsRemoveIs)
{
    const QStringList ids = clipIds(3);
    MenuBatchWindow window(listingScript(ids));
    ConversionModel &model = window.view->model();
    QAction *remove = window.item(QStringLiteral("Edit"), QStringLiteral("Remove from List"));
    auto *barRemove = window.view->findChild<QToolButton *>(QStringLiteral("remove"));
    ASSERT_TRUE(remove && barRemove);
    const auto enabled = [&] {
        EXPECT_EQ(remove->isEnabled(), barRemove->isEnabled()) << "the menu and the list bar disagree";
        emit window.menu(QStringLiteral("Edit"))->aboutToShow();
        EXPECT_EQ(remove->isEnabled(), barRemove->isEnabled()) << "as the menu is shown";
        return remove->isEnabled();
    };
    EXPECT_FALSE(enabled()) << "an empty list";

    runTask(model.add(ids));
    ASSERT_EQ(model.items().size(), 3);
    EXPECT_FALSE(enabled()) << "no row selected";
    model.setSelection({ids[1]});
    EXPECT_TRUE(enabled());
    remove->trigger();
    EXPECT_EQ(model.items().size(), 2);
    EXPECT_FALSE(enabled()) << "the selected row removed";
    remove->trigger();
    EXPECT_EQ(model.items().size(), 2);

    model.setSelection({ids[0], ids[2]});
    EXPECT_TRUE(enabled());
    model.setSelection({});
    EXPECT_FALSE(enabled()) << "the selection cleared";
}

// Whether the selection can move is worked out through the index of row ids once for each change of the
// selection (each selected row looked up there), and however often the Edit menu asks afterwards, never
// again: walking the list at each ask costs the index nothing but the window every row.
TEST(BatchWindowMenus, WhetherTheSelectionCanMoveIsWorkedOutOnceForEachChange)
{
    const QStringList ids = clipIds(100);
    MenuBatchWindow window(listingScript(ids));
    ConversionModel &model = window.view->model();
    QMenu *edit = window.menu(QStringLiteral("Edit"));
    QAction *moveUp = window.item(QStringLiteral("Edit"), QStringLiteral("Move Up"));
    QAction *moveDown = window.item(QStringLiteral("Edit"), QStringLiteral("Move Down"));
    ASSERT_TRUE(edit && moveUp && moveDown);
    runTask(model.add(ids));
    ASSERT_EQ(model.items().size(), 100);
    settleEvents();

    qint64 compared = 0;
    model.observeRowIdComparisons([&] { ++compared; });
    for (const qsizetype first : {qsizetype(10), qsizetype(0)}) {
        SCOPED_TRACE(first);
        compared = 0;
        model.setSelection(QSet<QString>(ids.cbegin() + first, ids.cbegin() + first + 50));
        EXPECT_GE(compared, 50) << "not worked out through the index as the selection changed";
        compared = 0;
        for (int ask = 0; ask < 20; ++ask)
            emit edit->aboutToShow();
        EXPECT_EQ(compared, 0) << "worked out again at each ask";
        EXPECT_EQ(moveUp->isEnabled(), first > 0);
        EXPECT_TRUE(moveDown->isEnabled());
    }
    model.observeRowIdComparisons({});
}
