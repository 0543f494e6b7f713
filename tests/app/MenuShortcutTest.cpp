/*
 * Tests the keyboard side of the menu bar on a window that is shown and active and holds a list
 * and a text field. Key presses sent to the focused widget must reach only the enabled items of
 * the records published to the registry. Delete and Backspace must stay with a focused text field.
 * The other tests cover player items, which need a PlayerCommands record, and file items, which
 * act on whichever window is active when triggered. They also check that editing items act on the
 * focused widget and that the update item shows a checking state.
 */
#include "MenuFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A shown, active window whose content holds a list (no text editing) and a text field.
class ShortcutTest : public ::testing::Test
{
protected:
    ShortcutTest()
        : window(registry, actions)
    {
        auto *layout = new QVBoxLayout(window.content());
        list = new QListWidget(window.content());
        field = new QLineEdit(window.content());
        layout->addWidget(list);
        layout->addWidget(field);
        // Shortcuts only fire in an active window, so the constructor waits until the window
        // manager makes it active.
        window.window->show();
        window.window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.window.get()));
        registry.setActiveWindow(window.window.get());
        // The list does no text editing, so Delete and Backspace pressed there go to the menu's
        // shortcuts.
        list->setFocus();
    }

    void press(QWidget *target, QKeySequence keys)
    {
        // Only the first key combination of the sequence is sent, which is enough for the one-key
        // shortcuts used here.
        const QKeyCombination combination = keys[0];
        QTest::keyClick(target, combination.key(), combination.keyboardModifiers());
    }

    CommandRegistry registry;
    ShellActions actions;
    MenuWindow window;
    QListWidget *list;
    QLineEdit *field;
};

} // namespace

TEST_F(ShortcutTest, DisabledItemsDoNotAnswerTheirKeys)
{
    int converts = 0;
    // While canConvert is false, Ctrl+R must not call convert. The same keys call it once after a
    // record that allows converting.
    registry.publish(window.content(), BatchCommands {.canConvert = false, .convert = [&] { ++converts; }});
    press(list, QKeySequence(Qt::CTRL | Qt::Key_R));
    EXPECT_EQ(converts, 0);

    registry.publish(window.content(), BatchCommands {.canConvert = true, .convert = [&] { ++converts; }});
    press(list, QKeySequence(Qt::CTRL | Qt::Key_R));
    EXPECT_EQ(converts, 1);

    QList<int> steps;
    // canRun allows only step 1. Move Up is expected greyed, and of the two presses only one runs,
    // passing step 1.
    registry.publish(window.content(),
                     MoveAction {.canRun = [](int step) { return step == 1; },
                                 .run = [&](int step) { steps.append(step); }});
    press(list, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Up));
    press(list, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Down));
    EXPECT_EQ(steps, QList<int> {1});
    EXPECT_FALSE(window.item(QStringLiteral("Edit"), QStringLiteral("Move Up"))->isEnabled());

    // Nothing to remove (no row selected): the item is greyed and Delete is left to the list.
    int removals = 0;
    registry.publish(window.content(),
                     RemoveAction {.canRun = [] { return false; }, .run = [&] { ++removals; }});
    EXPECT_FALSE(window.item(QStringLiteral("Edit"), QStringLiteral("Remove from List"))->isEnabled());
    press(list, QKeySequence(Qt::Key_Delete));
    EXPECT_EQ(removals, 0);
}

// With the list focused, Delete and Backspace each remove once.
TEST_F(ShortcutTest, RemoveAnswersDeleteAndBackspaceButNotInATextField)
{
    int removals = 0;
    registry.publish(window.content(),
                     RemoveAction {.canRun = [] { return true; }, .run = [&] { ++removals; }});
    press(list, QKeySequence(Qt::Key_Delete));
    press(list, QKeySequence(Qt::Key_Backspace));
    EXPECT_EQ(removals, 2);

    field->setFocus();
    field->setText(QStringLiteral("WIPE"));
    // In the field both keys edit the text: Backspace at the end turns "WIPE" into "WIP", then
    // Delete at the start leaves "IP". No removal is made.
    press(field, QKeySequence(Qt::Key_Backspace));
    field->setCursorPosition(0);
    press(field, QKeySequence(Qt::Key_Delete));
    EXPECT_EQ(removals, 2);
    EXPECT_EQ(field->text(), QStringLiteral("IP"));

    // The menu item itself stays usable while typing.
    QAction *remove = window.item(QStringLiteral("Edit"), QStringLiteral("Remove from List"));
    // Even while the field has focus, the Remove from List item stays enabled and runs when
    // triggered.
    EXPECT_TRUE(remove->isEnabled());
    remove->trigger();
    EXPECT_EQ(removals, 3);

    // After the record is withdrawn, Delete on the list no longer removes anything.
    registry.withdraw(window.content());
    list->setFocus();
    press(list, QKeySequence(Qt::Key_Delete));
    EXPECT_EQ(removals, 3);
}

TEST_F(ShortcutTest, PlayerItemsNeedThePlayersRecord)
{
    QList<int> steps;
    // A batch record alone leaves the transport items greyed and hides Loop and Mute.
    registry.publish(window.content(), BatchCommands {});
    const QStringList transport {QStringLiteral("Play"),
                                 QStringLiteral("Pause"),
                                 QStringLiteral("Recue"),
                                 QStringLiteral("Next Frame"),
                                 QStringLiteral("Previous Frame")};
    for (const QString &title : transport)
        EXPECT_FALSE(window.item(QStringLiteral("Player"), title)->isEnabled()) << title.toStdString();
    EXPECT_FALSE(window.item(QStringLiteral("Player"), QStringLiteral("Loop"))->isVisible());
    EXPECT_FALSE(window.item(QStringLiteral("Player"), QStringLiteral("Mute"))->isVisible());

    registry.withdraw(window.content());
    // The batch record is withdrawn first. While playing, Pause is live and Play is not. At the
    // start, Recue and Previous Frame are greyed, and without sound Mute is greyed. With this
    // record, Open… and Convert are expected greyed.
    registry.publish(window.content(),
                     PlayerCommands {.hasClip = true,
                                     .playing = true,
                                     .atStart = true,
                                     .loop = true,
                                     .hasSound = false,
                                     .step = [&](int frames) { steps.append(frames); }});
    const auto enabled
        = [&](const QString &title) { return window.item(QStringLiteral("Player"), title)->isEnabled(); };
    EXPECT_FALSE(enabled(QStringLiteral("Play")));
    EXPECT_TRUE(enabled(QStringLiteral("Pause")));
    EXPECT_FALSE(enabled(QStringLiteral("Recue")));
    EXPECT_TRUE(enabled(QStringLiteral("Next Frame")));
    EXPECT_FALSE(enabled(QStringLiteral("Previous Frame")));
    EXPECT_TRUE(window.item(QStringLiteral("Player"), QStringLiteral("Loop"))->isChecked());
    EXPECT_FALSE(enabled(QStringLiteral("Mute")));
    EXPECT_FALSE(window.item(QStringLiteral("File"), QStringLiteral("Open…"))->isEnabled());
    EXPECT_FALSE(window.item(QStringLiteral("Convert"), QStringLiteral("Convert"))->isEnabled());

    // Right runs Next Frame with one frame. Left maps to the greyed Previous Frame, so only {1} is
    // recorded.
    press(list, QKeySequence(Qt::Key_Right));
    press(list, QKeySequence(Qt::Key_Left));
    EXPECT_EQ(steps, QList<int> {1});

    // A clip without frames is at its end: nothing to step to.
    registry.publish(window.content(), PlayerCommands {.hasClip = true, .atStart = true, .atEnd = true});
    EXPECT_FALSE(enabled(QStringLiteral("Next Frame")));
}

TEST_F(ShortcutTest, FileItemsActOnTheWindowActiveWhenChosen)
{
    int firstOpens = 0;
    int secondOpens = 0;
    // A second window over the same registry and actions, each window publishing its own record.
    MenuWindow other(registry, actions);
    registry.publish(window.content(), BatchCommands {.openFiles = [&] { ++firstOpens; }});
    registry.publish(other.content(), BatchCommands {.openFiles = [&] { ++secondOpens; }});

    QAction *open = window.item(QStringLiteral("File"), QStringLiteral("Open…"));
    // The item comes from the first window's menu, but it is triggered after the second window is
    // made active. It must call the second window's record.
    registry.setActiveWindow(other.window.get());
    open->trigger();
    EXPECT_EQ(secondOpens, 1);
    EXPECT_EQ(firstOpens, 0);
    // With these records, Clear Destination… is expected greyed.
    EXPECT_FALSE(window.item(QStringLiteral("File"), QStringLiteral("Clear Destination…"))->isEnabled());
}

TEST_F(ShortcutTest, EditingGroupGoesToTheFocusedWidget)
{
    field->setText(QStringLiteral("WIPE"));
    field->setFocus();
    field->deselect();
    // Select All, Cut and Paste act on the focused field. Cut empties the field, and Paste brings
    // back the same text.
    window.item(QStringLiteral("Edit"), QStringLiteral("Select All"))->trigger();
    EXPECT_EQ(field->selectedText(), QStringLiteral("WIPE"));
    window.item(QStringLiteral("Edit"), QStringLiteral("Cut"))->trigger();
    EXPECT_TRUE(field->text().isEmpty());
    window.item(QStringLiteral("Edit"), QStringLiteral("Paste"))->trigger();
    EXPECT_EQ(field->text(), QStringLiteral("WIPE"));
}

TEST_F(ShortcutTest, UpdateItemReadsCheckingWhileACheckRuns)
{
    int checks = 0;
    // setChecking switches the item to "Checking…" and greys it. Turning it off brings back the
    // normal title, and triggering then calls checkForUpdates once.
    actions.checkForUpdates = [&] { ++checks; };
    QAction *update = window.item(QStringLiteral("Help"), QStringLiteral("Check for Updates…"));
    ASSERT_TRUE(update);
    actions.setChecking(true);
    EXPECT_EQ(update->text(), QStringLiteral("Checking…"));
    EXPECT_FALSE(update->isEnabled());
    actions.setChecking(false);
    EXPECT_EQ(update->text(), QStringLiteral("Check for Updates…"));
    update->trigger();
    EXPECT_EQ(checks, 1);
}
