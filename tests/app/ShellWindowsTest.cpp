/*
 * Exercises the OrvaneApp window shell. openWindow looks a window up by id ("main", "player",
 * "engine-check"), creates one when none is open, and otherwise raises and restores the existing
 * one. A closed window is deleted and forgotten. The tests also check the main window's menu bar,
 * and they check that a help request and an update report made with no main window wait and show
 * over the next one. A failed hand-off to a file manager must end up as a message box. Deleted
 * widgets are collected by flushing DeferredDelete events after a zero wait.
 */
#include "Orvane/app/OrvaneApp.h"
#include "Orvane/app/ShellActions.h"
#include "Orvane/app/Support.h"
#include "Orvane/app/SupportSheet.h"
#include "Orvane/app/Updater.h"
#include "Orvane/batch/model/ConversionModel.h"
#include "Orvane/batch/view/ConversionView.h"
#include "Orvane/batch/view/Inspector.h"
#include "Orvane/batch/view/ItemTableView.h"
#include "Orvane/platform/DesktopOpener.h"
#include "Orvane/platform/SettingsStore.h"
#include "TestWait.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <QCoro/QCoroTask>

#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A window opens inside its screen's available area, at its preferred size in each direction the area
// has room for (with some left for the frame), smaller in the others.
void expectPlaced(const QWidget *window, QSize preferred)
{
    // Measured against the available area of the screen the window actually landed on, so the
    // check holds on any display size.
    const QRect area = window->screen()->availableGeometry();
    EXPECT_TRUE(area.contains(window->geometry()))
        << "on a screen of " << area.width() << "x" << area.height();
    // The 64 pixels are kept for the frame. A preferred width of 1000 on a 1920-wide area (1064 <=
    // 1920) must come out exactly 1000. On a 1024-wide area (1064 > 1024) it need only be narrower
    // than 1024.
    const auto expectSide = [](int side, int wanted, int room) {
        if (wanted + 64 <= room)
            EXPECT_EQ(side, wanted);
        else
            EXPECT_LT(side, room);
    };
    expectSide(window->width(), preferred.width(), area.width());
    expectSide(window->height(), preferred.height(), area.height());
}

} // namespace

TEST(ShellWindows, SingleWindowsOpenByIdAndComeBackFresh)
{
    OrvaneApp app;
    // window() only looks up; unlike openWindow it never creates.
    EXPECT_EQ(app.window(QStringLiteral("player")), nullptr) << "nothing opens by itself";

    QMainWindow *player = app.openWindow(QStringLiteral("player"));
    ASSERT_TRUE(player);
    EXPECT_EQ(player->windowTitle(), QStringLiteral("Player"));
    expectPlaced(player, QSize(1000, 700));
    EXPECT_EQ(app.openWindow(QStringLiteral("player")), player) << "asking again shows the same window";

    QMainWindow *check = app.openWindow(QStringLiteral("engine-check"));
    ASSERT_TRUE(check);
    EXPECT_EQ(check->windowTitle(), QStringLiteral("Engine check"));
    EXPECT_NE(check, player);
    EXPECT_EQ(app.openWindow(QStringLiteral("nothing")), nullptr);

    // The QPointer turns null once the object is deleted, which shows the close destroyed the
    // window rather than hiding it.
    QPointer<QMainWindow> closed = player;
    player->close();
    // The zero wait lets the close finish; pending deferred deletions are then dispatched
    // explicitly, so the deletion has happened before the pointer is checked.
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull()) << "a closed window is gone with its content";
    EXPECT_EQ(app.window(QStringLiteral("player")), nullptr);
    // With the old window gone, the same id opens a fresh window.
    EXPECT_NE(app.openWindow(QStringLiteral("player")), nullptr);
}

TEST(ShellWindows, MainWindowCarriesTheMenus)
{
    OrvaneApp app;
    // makeMainWindow leaves ownership with the caller here, so the unique_ptr deletes it at the
    // end of the test.
    std::unique_ptr<QMainWindow> main(app.makeMainWindow());
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Orvane"));
    expectPlaced(main.get(), QSize(1120, 780));
    QStringList menus;
    // Mnemonic ampersands are stripped so the titles compare as plain words.
    for (QAction *action : main->menuBar()->actions())
        menus.append(action->text().remove(QLatin1Char('&')));
    EXPECT_EQ(menus,
              (QStringList {QStringLiteral("File"),
                            QStringLiteral("Edit"),
                            QStringLiteral("Convert"),
                            QStringLiteral("Player"),
                            QStringLiteral("Window"),
                            QStringLiteral("Help")}));
}

TEST(ShellWindows, AClosedMainWindowCanBeBroughtBack)
{
    OrvaneApp app;
    QPointer<QMainWindow> first = app.makeMainWindow();
    first->show();
    // A shown window from makeMainWindow is the one the "main" id finds.
    EXPECT_EQ(app.openWindow(QStringLiteral("main")), first.data()) << "the open main window is raised";

    first->close();
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(first.isNull());
    QMainWindow *again = app.openWindow(QStringLiteral("main"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->windowTitle(), QStringLiteral("Orvane"));
    // The recreated main window comes back already shown; the test owns it and deletes it.
    EXPECT_TRUE(again->isVisible());
    delete again;
}

TEST(ShellWindows, AskingForAMinimisedWindowBringsItBack)
{
    OrvaneApp app;
    // Both single windows get the same check: asking for the id again returns the same pointer and
    // undoes the minimising.
    for (const QString id : {QStringLiteral("player"), QStringLiteral("engine-check")}) {
        QMainWindow *window = app.openWindow(id);
        ASSERT_TRUE(window);
        window->showMinimized();
        ASSERT_TRUE(window->isMinimized());
        EXPECT_EQ(app.openWindow(id), window);
        EXPECT_FALSE(window->isMinimized()) << id.toStdString();
        EXPECT_TRUE(window->isVisible()) << id.toStdString();
    }
}

TEST(ShellWindows, HelpAskedWithoutAMainWindowShowsInTheNextOne)
{
    OrvaneApp app;
    // Only the player window is open, so neither the support request nor the update report has a
    // batch window to appear in.
    app.openWindow(QStringLiteral("player"));
    // From the player window's Help menu, with no batch window open to present anything.
    app.actions().reportProblem();
    // The manifest points at a local port with nothing expected to answer, so the check fails and
    // leaves a report waiting to be shown.
    app.updater().setManifestURL(QUrl(QStringLiteral("http://127.0.0.1:1/orvane/version.json")));
    QCoro::waitFor(app.updater().check(true));
    ASSERT_TRUE(app.updater().report());

    QStringList alerts;
    // The alert is modal and runs its own loop, so this timer fires every 20 ms from inside it,
    // records the active message box's text and accepts it.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&alerts] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            alerts.append(box->text());
            box->accept();
        }
    });
    closer.start(20);
    QMainWindow *main = app.openWindow(QStringLiteral("main"));
    ASSERT_TRUE(main);
    // Waits for both, since opening the main window must present the held sheet and the held
    // update alert.
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->findChild<SupportSheet *>() && !alerts.isEmpty(); },
                                TestWait::hangMs))
        << "the waiting support request is shown over the new batch window";
    auto *sheet = main->findChild<SupportSheet *>();
    EXPECT_EQ(sheet->kind(), SupportKind::problem);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().startsWith(QStringLiteral("Could not check for updates just now.")));
    // Once shown, the update report is consumed.
    EXPECT_FALSE(app.updater().report());

    // Rejecting the sheet clears the pending kind in Support; the deferred delete then removes the
    // old sheet, so the next findChild can only see a new one.
    sheet->reject();
    EXPECT_FALSE(app.support().sheet());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // This time a main window exists, so the request is presented in it straight away.
    app.actions().reportProblem();
    EXPECT_TRUE(main->findChild<SupportSheet *>()) << "asking again shows the sheet again";
    delete main;
}

// What no file manager can show is said in a message over the window, as a manual that no viewer could
// open is: the destination ("Show in File Manager") and a written output ("Reveal in File Manager" on its
// chip).
TEST(ShellWindows, WhatNoFileManagerCanShowIsSaid)
{
    // ORVANE_TESTMEDIA_DIR comes from the build; without the still image the test is skipped.
    const QString still
        = QDir(QStringLiteral(ORVANE_TESTMEDIA_DIR)).filePath(QStringLiteral("STING0001.tga"));
    if (!QFileInfo::exists(still))
        GTEST_SKIP() << "no test media";
    // /bin/false always exits with failure, so every hand-off made through the opener fails and
    // the app has to say so.
    DesktopOpener::setProgram(QStringLiteral("/bin/false"));
    OrvaneApp app;
    std::unique_ptr<QMainWindow> main(app.openWindow(QStringLiteral("main")));
    ASSERT_TRUE(main);
    auto *view = main->findChild<ConversionView *>();
    ASSERT_TRUE(view);
    QTemporaryDir destination;
    view->setDestination(destination.path());
    // The text of the failure message shown, which is then closed.
    const auto said = []() -> QString {
        QString text;
        (void)QTest::qWaitFor(
            [&] {
                for (QWidget *widget : QApplication::topLevelWidgets()) {
                    auto *box = qobject_cast<QMessageBox *>(widget);
                    if (box && box->objectName() == QLatin1String("desktopFailure") && box->isVisible()) {
                        text = box->text();
                        box->close();
                        return true;
                    }
                }
                return false;
            },
            TestWait::hangMs);
        return text;
    };

    view->inspector()->showButton()->click();
    EXPECT_EQ(said(), QStringLiteral("No file manager could show “%1”.").arg(destination.path()));
    // A destination that does not exist gets the longer message naming the missing folder.
    view->setDestination(destination.filePath(QStringLiteral("missing")));
    view->inspector()->showButton()->click();
    EXPECT_EQ(said(),
              QStringLiteral("No file manager could show “%1”: the folder does not exist.")
                  .arg(destination.filePath(QStringLiteral("missing"))));
    // Set back to the real folder so the conversion below has somewhere to write.
    view->setDestination(destination.path());

    ConversionModel &model = view->model();
    QCoro::waitFor(model.add(QStringList {still}));
    model.setFormat(OutputFormat::tgaSeq);
    // Conversion becomes possible only some time after the file is added; on a timeout, status()
    // tells why.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.canConvert(); }, TestWait::hangMs))
        << model.status().toStdString();
    QCoro::waitFor(model.convert());
    ASSERT_EQ(model.written().size(), 1) << model.lastLog().toStdString();
    const QString output = model.written().cbegin()->path;
    ItemTableView *table = view->table();
    // The output chip of the first row; it is empty when that row has no written output.
    const QRect chip = table->chipRect(0);
    ASSERT_FALSE(chip.isEmpty());
    // The chip's menu runs its own loop: its entry is chosen from inside it.
    QTimer::singleShot(0, [] {
        (void)QTest::qWaitFor([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); },
                              TestWait::hangMs);
        // Clicks the Reveal entry at the centre of its geometry, then closes the menu so that the
        // blocked send below returns even if no entry matched.
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (QAction *action : menu->actions())
                if (action->text() == QLatin1String("Reveal in File Manager"))
                    QTest::mouseClick(
                        menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
            menu->close();
        }
    });
    QContextMenuEvent menu(
        QContextMenuEvent::Mouse, chip.center(), table->viewport()->mapToGlobal(chip.center()));
    // Sent synchronously: the menu's loop runs inside this call while the queued single-shot picks
    // the entry.
    QApplication::sendEvent(table->viewport(), &menu);
    EXPECT_EQ(said(), QStringLiteral("No file manager could show “%1”.").arg(output));

    // Global state is reset: the format key is dropped from the shared store and the opener
    // override cleared, so later tests start from defaults.
    SettingsStore::shared().remove(SettingsKey::format);
    DesktopOpener::setProgram(std::nullopt);
}
