/*
 * Drives the player window end to end over the scripted fake engine. Each Player builds a
 * temporary engine tree from a JSON script whose "opens" array gives, in order, what the fake
 * engine reports for each open request: frames, key, audio levels, name, frame delay. Tests act
 * through events, menu actions, buttons or direct calls on the clip, and wait on the event loop
 * with waitUntil or waitForFill, because opens, fills and seeks finish later. They then check the
 * panes, the transport's status, the command record and the requests the engine read. The tests
 * cover empty and open states, layout, drops, inbox hand-over, playback, engine death and restart,
 * window close, and the open panel.
 */
#include "Orvane/player/view/PlayerView.h"
#include "../playerclient/PlayerTestSupport.h"
#include "FileDropCases.h"
#include "Orvane/app/CommandRegistry.h"
#include "Orvane/app/PlayerInbox.h"
#include "Orvane/app/PlayerMenu.h"
#include "Orvane/batch/view/SequenceAwareOpenPanel.h"
#include "Orvane/player/model/PlayerViewModel.h"
#include "Orvane/player/view/AudioMeter.h"
#include "Orvane/player/view/Quadrant.h"
#include "Orvane/player/view/TransportBar.h"

#include <QDropEvent>
#include <QJsonArray>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace {

// Each entry of the array serves one open request, in order.
QJsonObject script(const QJsonArray &opens)
{
    return {{QStringLiteral("opens"), opens}};
}

QUrl clipUrl(const QString &name)
{
    // These files are never created; the fake engine answers open requests from its script.
    return QUrl::fromLocalFile(QStringLiteral("/clips/") + name);
}

// The player window over the scripted fake engine, shown offscreen.
struct Player
{
    // Members are built in declaration order, so the engine exists before the body makes the view
    // from its locator.
    explicit Player(const QJsonObject &engineScript)
        : engine(engineScript)
    {
        // The view takes ownership of the clip, which it reaches through its model.
        view = new PlayerView(inbox, std::make_unique<PlayerClip>(engine.locator()));
        view->resize(1000, 700);
    }
    // The destructor body runs before the members are destroyed, so the view goes while the inbox
    // and engine still exist. A test that has deleted the view sets it to null, and deleting null
    // does nothing.
    ~Player() { delete view; }

    PlayerViewModel &model() const { return view->model(); }
    PlayerClip &clip() const { return view->model().clip(); }
    bool filled() const { return waitForFill(clip()); }
    // The paths of the "player_open" requests the engine has seen.
    QStringList opened() const
    {
        QStringList paths;
        // Requests come in the order the engine read them, so the paths are in opening order.
        for (const QJsonObject &request : engine.requests()) {
            if (request.value(QStringLiteral("cmd")) == QStringLiteral("player_open"))
                paths.append(request.value(QStringLiteral("args"))[QStringLiteral("path")].toString());
        }
        return paths;
    }

    FakePlayerTree engine;
    PlayerInbox inbox;
    PlayerView *view;
};

// The open marker the fake engine paints into the red of every frame of its k-th open.
int redOf(const FrameViews &views)
{
    // Only the fill plane's top-left pixel is read.
    return qRed(views.fill->pixel(0, 0));
}

SequenceAwareOpenPanel *openPanel()
{
    // Only a visible panel counts, so a panel closed with reject is not found again.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *panel = qobject_cast<SequenceAwareOpenPanel *>(widget); panel && panel->isVisible())
            return panel;
    }
    return nullptr;
}

QModelIndex entry(SequenceAwareOpenPanel &panel, const QString &name)
{
    // The function matches display text in column 0 under the list's root and returns an invalid
    // index until the name is listed, so callers poll it.
    QAbstractItemModel *model = panel.list()->model();
    const QModelIndex root = panel.list()->rootIndex();
    for (int row = 0; row < model->rowCount(root); ++row) {
        const QModelIndex index = model->index(row, 0, root);
        if (index.data().toString() == name)
            return index;
    }
    return {};
}

} // namespace

TEST(PlayerView, PanesAndRecordWithoutAClip)
{
    // An empty script entry is enough, because nothing is opened.
    Player player(script({QJsonObject {}}));
    player.view->show();
    EXPECT_EQ(player.view->windowTitle(), QStringLiteral("Player"));
    EXPECT_EQ(player.view->minimumSize(), QSize(760, 560));
    EXPECT_EQ(player.view->pane(0, 0)->title(), QStringLiteral("Fill"));
    EXPECT_EQ(player.view->pane(0, 0)->absent(), QStringLiteral("Drop a clip here, or press Open"));
    // Before a clip only the Fill pane shows a prompt.
    EXPECT_EQ(player.view->pane(0, 1)->absent(), std::nullopt);
    EXPECT_EQ(player.view->pane(1, 0)->absent(), std::nullopt);
    EXPECT_EQ(player.view->pane(1, 1)->absent(), std::nullopt);
    EXPECT_FALSE(player.view->meter()->isVisible());
    const PlayerCommands record = player.model().commands();
    EXPECT_FALSE(record.hasClip);
    // With no clip, the record counts as both at the start and at the end.
    EXPECT_TRUE(record.atStart);
    EXPECT_TRUE(record.atEnd);
    EXPECT_EQ(player.clip().timecode(), QStringLiteral("--:--:--:--"));
}

TEST(PlayerView, PanesOfAnOpenClip)
{
    const QJsonArray levels {QJsonArray {-6, -12}, QJsonArray {-3, -9}};
    // The first open has no key and audio with no levels, which reads as present but silent. The
    // second entry sets only frames and levels; the later checks show the fake engine then reports
    // a key and audio.
    Player player(script({QJsonObject {{QStringLiteral("hasKey"), false},
                                       {QStringLiteral("hasAudio"), true},
                                       {QStringLiteral("levels"), QJsonArray {}},
                                       {QStringLiteral("name"), QStringLiteral("STING.mov")}},
                          QJsonObject {{QStringLiteral("frames"), 2}, {QStringLiteral("levels"), levels}}}));
    player.view->show();
    runToEnd(player.clip().open(clipUrl("STING.mov")));
    ASSERT_TRUE(player.filled());
    EXPECT_EQ(player.view->windowTitle(), QStringLiteral("STING.mov"));
    EXPECT_EQ(player.view->pane(0, 0)->absent(), std::nullopt);
    EXPECT_EQ(player.view->pane(0, 1)->absent(), QStringLiteral("No key plane in this file"));
    EXPECT_EQ(player.view->pane(1, 1)->absent(), QStringLiteral("Audio present but silent"));
    EXPECT_FALSE(player.view->meter()->isVisible());

    runToEnd(player.clip().open(clipUrl("KEYED.mov")));
    ASSERT_TRUE(player.filled());
    EXPECT_EQ(player.view->pane(0, 1)->absent(), std::nullopt);
    EXPECT_EQ(player.view->pane(1, 1)->absent(), std::nullopt);
    EXPECT_TRUE(player.view->meter()->isVisible());
    // One level pair per frame of the two-frame clip.
    EXPECT_EQ(player.view->meter()->levels().size(), 2);
}

TEST(PlayerView, GeometryRule)
{
    // The rows fit half the window width times the scale, with 160 as a floor (300 gives 160), and
    // a checker of 12 times the scale. A missing scale gives the same as 2.
    const struct
    {
        double width;
        std::optional<double> scale;
        qint64 panelWidth;
        double checkPixels;
    } cases[]
        = {{1000, 2.0, 1000, 24}, {1001, 1.0, 500, 12}, {300, 1.0, 160, 12}, {1000, std::nullopt, 1000, 24}};
    for (const auto &c : cases) {
        const auto panel = PlayerViewModel::geometry(c.width, c.scale);
        EXPECT_EQ(panel.panelWidth, c.panelWidth) << c.width;
        EXPECT_EQ(panel.checkPixels, c.checkPixels) << c.width;
    }
    Player player(script({QJsonObject {}}));
    player.view->show();
    EXPECT_GE(player.clip().panelWidth(), 160);
    const qint64 before = player.clip().panelWidth();
    player.view->resize(1600, 700);
    // Processing events lets the resize reach the clip before its panel width is read.
    QCoreApplication::processEvents();
    EXPECT_GT(player.clip().panelWidth(), before) << "a wider window renders wider frames";
}

TEST(PlayerView, DropOfSeveralFilesOpensTheFirstAndSaysSo)
{
    Player player(script({QJsonObject {{QStringLiteral("frames"), 3}}}));
    player.view->show();
    QMimeData dragged;
    // All three URLs count in the note, the non-local one too, and the first one is opened.
    dragged.setUrls({clipUrl("a.mov"), QUrl(QStringLiteral("https://example.com/x.mov")), clipUrl("b.mov")});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(player.view, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(player.model().dropping());
    EXPECT_TRUE(player.view->dropFrame()->isVisible()) << "the drop frame shows while the drag is over";
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(player.view, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(player.view->dropFrame()->isVisible());
    const QString note = QStringLiteral("Dropped 3 files. The player shows one, so it opened a.mov.");
    EXPECT_EQ(player.model().dropNote(), note) << "every URL dropped counts";
    EXPECT_EQ(player.view->transport()->statusText(), note) << "in place before the open starts";
    // The open has not reached the engine yet, though the note is already in place.
    EXPECT_TRUE(player.opened().isEmpty());
    ASSERT_TRUE(player.filled());
    EXPECT_EQ(player.opened(), QStringList {QStringLiteral("/clips/a.mov")});
    EXPECT_EQ(player.view->transport()->statusText(), note) << "the note outlasts the open";

    // An empty drop returns false.
    EXPECT_FALSE(player.model().drop({}));
    EXPECT_EQ(player.model().dropNote(), note) << "a drop without a URL is refused and changes nothing";

    EXPECT_TRUE(player.model().drop({clipUrl("d.mov")}));
    EXPECT_EQ(player.model().dropNote(), std::nullopt) << "a drop of one file clears the note";
    // The single-file drop still opens: a second player_open arrives.
    ASSERT_TRUE(waitUntil([&] { return player.opened().size() == 2; }));
}

// Dropped files are taken as copies (or links), never as moves, whatever the source proposes.
TEST(PlayerView, DroppedFilesAreNeverTakenAsAMove)
{
    Player player(script({QJsonObject {{QStringLiteral("frames"), 3}}}));
    player.view->show();
    QMimeData dragged;
    dragged.setUrls({clipUrl("a.mov")});
    // This counts the drops taken, so each one must add exactly one player_open.
    qsizetype opens = 0;
    expectFileDropsTakenAsCopies(
        player.view,
        dragged,
        QPoint(100, 100),
        [&](bool taken) {
            // Both callbacks receive whether the drop is expected to be taken.
            EXPECT_EQ(player.model().dropping(), taken)
                << "the drop frame shows only for a drop that is taken";
        },
        [&](bool taken) {
            if (taken) {
                ++opens;
                ASSERT_TRUE(waitUntil([&] { return player.opened().size() == opens && player.filled(); }));
            } else {
                // A short fixed wait gives a refused drop time to open something before the count
                // is checked.
                QTest::qWait(50);
                EXPECT_EQ(player.opened().size(), opens) << "a refused drop opens nothing";
            }
        });
}

TEST(PlayerView, ADroppedURLThatIsNotALocalFileFailsWithItsReason)
{
    Player player(script({QJsonObject {{QStringLiteral("frames"), 3}}}));
    player.view->show();
    runToEnd(player.clip().open(clipUrl("a.mov")));
    ASSERT_TRUE(player.filled());

    // Its path names a local file that the fake engine would open; the URL does not name it.
    QMimeData dragged;
    // Its path, /clips/b.mov, is one the fake engine would open, so only the scheme makes the open
    // fail.
    dragged.setUrls({QUrl(QStringLiteral("https://example.com/clips/b.mov"))});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(player.view, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(player.view, &drop);
    EXPECT_TRUE(drop.isAccepted());
    const QString reason = QStringLiteral("https://example.com/clips/b.mov is not a local file.");
    // The failure arrives later, so the status is polled until it reads the URL followed by "is
    // not a local file.".
    ASSERT_TRUE(waitUntil([&] { return player.clip().status() == reason; }))
        << player.clip().status().toStdString();
    EXPECT_EQ(player.view->transport()->statusText(), reason);
    EXPECT_FALSE(player.clip().info()) << "the clip before it was closed, as by any open";
    EXPECT_EQ(player.view->pane(0, 0)->absent(), QStringLiteral("Drop a clip here, or press Open"));
    EXPECT_EQ(player.opened(), QStringList {QStringLiteral("/clips/a.mov")}) << "nothing else was opened";
}

TEST(PlayerView, HandOverWhileAClipIsLoadingShowsOnlyTheNewClip)
{
    // The first open sends 40 frames 60 ms apart, so it is still loading when the second request
    // comes.
    Player player(
        script({QJsonObject {{QStringLiteral("frames"), 40}, {QStringLiteral("frameDelay"), 60}},
                QJsonObject {{QStringLiteral("frames"), 4}, {QStringLiteral("name"), "second.mov"}}}));
    // The request is set before the window is shown, and showing the window picks it up.
    player.inbox.setRequest(clipUrl("first.mov"));
    // The capture spans the whole hand-over and is read only after the second clip is open.
    testing::internal::CaptureStderr();
    player.view->show();
    // At least one frame of the first clip has arrived and it is still loading.
    ASSERT_TRUE(waitUntil([&] { return player.clip().loading() && player.clip().loaded() >= 1; }));
    player.inbox.setRequest(clipUrl("second.mov"));
    ASSERT_TRUE(waitUntil([&] {
        return player.clip().info() && player.clip().info()->name == QStringLiteral("second.mov")
               && !player.clip().loading();
    }));
    const QString traced = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_FALSE(traced.contains(QStringLiteral("player saw a request: /clips/first.mov")))
        << "the hand-over that opened the window writes no line for its URL";
    // The second request is traced, then nil, once the inbox is emptied; the next check confirms
    // it is empty.
    EXPECT_TRUE(traced.contains(QStringLiteral("TRACE player saw a request: /clips/second.mov\n"
                                               "TRACE player saw a request: nil\n")))
        << traced.toStdString();
    EXPECT_EQ(player.inbox.request(), std::nullopt);
    EXPECT_EQ(player.opened(),
              (QStringList {QStringLiteral("/clips/first.mov"), QStringLiteral("/clips/second.mov")}));

    // Let the first clip's late frames arrive: none of them reaches the cache or the screen.
    QTest::qWait(300);
    for (qint64 i = 0; i < 4; ++i) {
        const auto views = player.clip().cached(i);
        ASSERT_TRUE(views);
        EXPECT_EQ(redOf(*views), 80) << "frame " << i << " comes from the second open";
    }
    EXPECT_EQ(player.clip().index(), 0);
    EXPECT_EQ(player.model().scrub(), 0);
    EXPECT_EQ(player.view->windowTitle(), QStringLiteral("second.mov"));
}

TEST(PlayerView, RecordDrivesThePlayerMenu)
{
    Player player(script({QJsonObject {{QStringLiteral("frames"), 10}}}));
    player.view->show();
    // The registry is shared, so this window is made active for the menu here and cleared at the
    // end, so it does not reach other tests.
    CommandRegistry &registry = CommandRegistry::shared();
    registry.setActiveWindow(player.view);
    PlayerMenu menu(registry);
    // Finds a menu action by its text, or null if none matches.
    const auto item = [&](const QString &title) {
        for (QAction *action : menu.actions()) {
            if (action->text() == title)
                return action;
        }
        return static_cast<QAction *>(nullptr);
    };
    runToEnd(player.clip().open(clipUrl("ten.mov")));
    ASSERT_TRUE(player.filled());
    auto record = registry.player();
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->hasClip);
    EXPECT_TRUE(record->atStart);
    EXPECT_FALSE(record->atEnd);
    // On frame 0, Play is on, while the menu's Recue and Previous Frame are off, even though the
    // bar's Recue button is enabled.
    EXPECT_TRUE(item(QStringLiteral("Play"))->isEnabled());
    EXPECT_FALSE(item(QStringLiteral("Recue"))->isEnabled());
    EXPECT_TRUE(player.view->transport()->recueButton()->isEnabled())
        << "the bar's Recue, on the first frame";
    EXPECT_FALSE(item(QStringLiteral("Previous Frame"))->isEnabled());

    // The step ends later, so the test waits for the index.
    item(QStringLiteral("Next Frame"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return player.clip().index() == 1; }));
    EXPECT_EQ(player.model().scrub(), 1) << "the slider follows the frame on screen";
    EXPECT_EQ(player.view->transport()->scrubSlider()->value(), 1);
    EXPECT_TRUE(item(QStringLiteral("Recue"))->isEnabled());
    EXPECT_EQ(player.clip().timecode(), QStringLiteral("00:00:00:01"));

    // Moving the slider seeks; frame 9 is the last of 10, so the record turns atEnd and Next Frame
    // turns off.
    player.view->transport()->scrubSlider()->setValue(9);
    ASSERT_TRUE(waitUntil([&] { return player.clip().index() == 9; }));
    record = registry.player();
    EXPECT_TRUE(record->atEnd);
    EXPECT_FALSE(item(QStringLiteral("Next Frame"))->isEnabled());

    item(QStringLiteral("Recue"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return player.clip().index() == 0; }));
    // Play starts at once, so playing is checked without a wait; it turns off Play and the bar's
    // play button and turns on Pause.
    item(QStringLiteral("Play"))->trigger();
    EXPECT_TRUE(player.clip().playing());
    EXPECT_FALSE(item(QStringLiteral("Play"))->isEnabled());
    EXPECT_TRUE(item(QStringLiteral("Pause"))->isEnabled());
    EXPECT_FALSE(player.view->transport()->playButton()->isEnabled());

    // Dragging the slider while playing pauses at once.
    player.view->transport()->scrubSlider()->setValue(5);
    // The pause is immediate, while the seek to 5 ends later.
    EXPECT_FALSE(player.clip().playing());
    ASSERT_TRUE(waitUntil([&] { return player.clip().index() == 5; }));

    // The Loop item sets the clip's loop, and the bar's toggle follows.
    item(QStringLiteral("Loop"))->trigger();
    EXPECT_TRUE(player.clip().loop());
    EXPECT_TRUE(player.view->transport()->loopToggle()->isChecked());
    registry.setActiveWindow(nullptr);
}

TEST(PlayerView, PlaysToTheEndAndBackToTheFirstFrame)
{
    // Five frames at 10 fps play for half a second.
    Player player(script({QJsonObject {{QStringLiteral("frames"), 5}, {QStringLiteral("fps"), 10.0}}}));
    player.view->show();
    runToEnd(player.clip().open(clipUrl("five.mov")));
    ASSERT_TRUE(player.filled());
    // The clock plays in real time: on a busy machine a late tick passes over frames, the last one too.
    QList<qint64> shown;
    // Every index change is recorded, the final return to 0 too.
    QObject::connect(&player.clip(), &PlayerClip::indexChanged, [&] { shown.append(player.clip().index()); });
    player.clip().play();
    ASSERT_TRUE(waitUntil([&] { return !player.clip().playing(); })) << "the clip plays to its end";
    ASSERT_TRUE(waitUntil([&] { return player.clip().index() == 0; }));
    ASSERT_GE(shown.size(), 2) << "the display clock plays it";
    // The frame before the final 0 must be past frame 0, and all frames before that 0 must come in
    // non-decreasing order.
    EXPECT_GT(shown.at(shown.size() - 2), 0);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end() - 1)) << "frames come in order";
    EXPECT_EQ(shown.last(), 0);
}

// A player whose engine is killed while it plays says so in its status line, stops, and opens the clip
// again on a fresh engine at the frame it showed; the buttons follow, and the next frame can be stepped to.
TEST(PlayerView, AfterItsEngineDiesThePlayerSaysSoAndGoesOn)
{
    // Frames arrive 10 ms apart.
    Player player(script({QJsonObject {{QStringLiteral("frames"), 60}, {QStringLiteral("frameDelay"), 10}}}));
    player.view->show();
    runToEnd(player.clip().open(clipUrl("a.mov")));
    ASSERT_TRUE(player.filled());
    player.clip().play();
    ASSERT_TRUE(waitUntil([&] { return player.clip().index() >= 3; }));
    QStringList lines;
    // Each model change records the status line if it differs from the last one kept, so a
    // short-lived line is not missed.
    QObject::connect(&player.model(), &PlayerViewModel::changed, [&] {
        const QString line = player.view->transport()->statusText();
        if (lines.isEmpty() || lines.last() != line)
            lines << line;
    });
    // SIGKILL goes to the first engine's process; 0 means the signal was sent.
    ASSERT_EQ(::kill(pid_t(player.engine.pids().first()), SIGKILL), 0);
    const QString note = QStringLiteral("The engine stopped unexpectedly.");
    ASSERT_TRUE(waitUntil([&] { return player.view->transport()->statusText().startsWith(note); }));
    EXPECT_FALSE(player.clip().playing());
    EXPECT_FALSE(player.view->transport()->pauseButton()->isEnabled());
    // The frame shown when playback stopped is the one the reopened clip must return to.
    const qint64 shown = player.clip().index();
    // The clip counts as reopened once it has info, a cache capacity above zero, and no load
    // running.
    ASSERT_TRUE(waitUntil([&] {
        return player.clip().info() && player.clip().cacheCapacity() > 0 && !player.clip().loading();
    }));
    EXPECT_EQ(player.clip().index(), shown);
    // A second pid means a fresh engine was started.
    EXPECT_EQ(player.engine.pids().size(), 2);
    // At some point the death note was followed by the progress of decoding the reopened clip.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString &line) {
        return line.startsWith(note + QStringLiteral(" Decoding frame"));
    })) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(player.view->transport()->playButton()->isEnabled());
    ASSERT_TRUE(player.view->transport()->nextButton()->isEnabled());
    // Stepping works on the fresh engine.
    player.view->transport()->nextButton()->click();
    ASSERT_TRUE(waitUntil([&] { return player.clip().index() == shown + 1; }));
}

TEST(PlayerView, ClosingTheWindowClosesTheClipAndStopsTheEngine)
{
    Player player(script({QJsonObject {{QStringLiteral("frames"), 3}}}));
    player.view->show();
    runToEnd(player.clip().open(clipUrl("a.mov")));
    ASSERT_TRUE(player.filled());
    player.clip().play();
    // The QPointer becomes null when the clip is destroyed, which can be after the view.
    QPointer<PlayerClip> clip = &player.clip();
    // Requests are counted first so the close is found among the new ones.
    const qsizetype before = player.engine.requests().size();
    delete player.view;
    // Setting the pointer to null keeps the Player destructor from deleting the view twice.
    player.view = nullptr;
    ASSERT_TRUE(waitUntil([&] { return clip.isNull(); })) << "the clip goes once it is closed";
    const QList<QJsonObject> requests = player.engine.requests();
    ASSERT_GT(requests.size(), before);
    EXPECT_EQ(requests.last().value(QStringLiteral("cmd")), QStringLiteral("player_close"));
}

// Any file may be chosen, the later frames of a TGA sequence too, and the panel needs no engine of its own.
TEST(PlayerView, OpenAsksForOneItemAndOpensIt)
{
    QTemporaryDir folder;
    // Opening for writing creates an empty file; only the names matter to the panel, and the fake
    // engine never reads them.
    QFile(folder.filePath(QStringLiteral("clip.mov"))).open(QIODevice::WriteOnly);
    for (const char *frame : {"A0001.tga", "A0002.tga"})
        QFile(folder.filePath(QLatin1String(frame))).open(QIODevice::WriteOnly);
    Player player(script({QJsonObject {{QStringLiteral("frames"), 3}}}));
    player.view->show();

    player.view->transport()->openButton()->click();
    ASSERT_TRUE(waitUntil([] { return openPanel() != nullptr; }));
    SequenceAwareOpenPanel *panel = openPanel();
    EXPECT_EQ(panel->confirmButton()->text(), QStringLiteral("Open"));
    EXPECT_EQ(panel->list()->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_NE(panel->windowModality(), Qt::ApplicationModal);
    panel->reject();
    // A short wait gives a cancelled panel time to open something before the check.
    QTest::qWait(50);
    EXPECT_TRUE(player.opened().isEmpty()) << "a cancelled panel opens nothing";

    player.view->transport()->openButton()->click();
    ASSERT_TRUE(waitUntil([] { return openPanel() != nullptr; }));
    panel = openPanel();
    // The folder's entries appear later, so each name is polled.
    panel->setFolder(folder.path());
    ASSERT_TRUE(waitUntil([&] { return entry(*panel, QStringLiteral("clip.mov")).isValid(); }));
    ASSERT_TRUE(waitUntil([&] { return entry(*panel, QStringLiteral("A0002.tga")).isValid(); }));
    // A0002.tga, a later frame of the sequence, is still enabled for choosing.
    EXPECT_TRUE(entry(*panel, QStringLiteral("A0002.tga")).flags() & Qt::ItemIsEnabled);
    EXPECT_TRUE(panel->note().isEmpty());
    // No Engine object is among the view's children.
    EXPECT_TRUE(player.view->findChildren<Engine *>().isEmpty()) << "no engine client beside the clip's";
    panel->list()->selectionModel()->select(entry(*panel, QStringLiteral("clip.mov")),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    panel->confirmButton()->click();
    ASSERT_TRUE(player.filled());
    // The full path of the chosen file reaches the engine.
    EXPECT_EQ(player.opened(), QStringList {folder.filePath(QStringLiteral("clip.mov"))});
    EXPECT_EQ(player.model().scrub(), 0);
}
