/*
 * Exercises the transport bar by feeding it TransportState values through setState, then reading
 * back which controls are enabled, which widgets are visible, the label texts and the emitted
 * signals. openClip builds a baseline open-clip state that each test adjusts. enabled() gathers
 * six enable flags into one comparable value, so a whole row of controls is checked in one
 * assertion. Showing a state must emit nothing, while user actions (click, slider move, picker
 * activation, Space key) emit rateChosen, mutedChosen, scrubbed or togglePlay. One test checks the
 * player menu's Recue rule through CommandRegistry, which differs from the bar's own rule.
 */
#include "Orvane/player/view/TransportBar.h"
#include "Orvane/app/CommandRegistry.h"
#include "Orvane/app/PlayerMenu.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Builds a stopped, not-loading clip state of kind "mov" with a zero timecode; callers set
// loading, playing, kind, rate, scrub or sound before setState. The index is zero-based: index 3
// of 50 frames is shown as "frame 4 of 50".
TransportState openClip(qint64 index, qint64 frames)
{
    TransportState state;
    state.hasClip = true;
    state.index = index;
    state.frames = frames;
    state.kind = QStringLiteral("mov");
    state.timecode = QStringLiteral("00:00:00:00");
    return state;
}

// The field order must match the brace list built in enabled(). The defaulted == lets one
// EXPECT_EQ compare all six flags. space stands for the playToggleKey shortcut, not a button.
struct Enabled
{
    bool recue, play, pause, space, previous, next;
    bool operator==(const Enabled &) const = default;
};

// Reads the flags in the same order as the Enabled fields, so every expected tuple in the tests
// follows recue, play, pause, space, previous, next.
Enabled enabled(const TransportBar &bar)
{
    return {bar.recueButton()->isEnabled(),
            bar.playButton()->isEnabled(),
            bar.pauseButton()->isEnabled(),
            bar.playToggleKey()->isEnabled(),
            bar.previousButton()->isEnabled(),
            bar.nextButton()->isEnabled()};
}

} // namespace

TEST(TransportBar, ControlsFollowTheClipsState)
{
    TransportBar bar;
    bar.resize(1000, 100);
    bar.show();
    // With no clip every transport control is off. Loop and Open stay enabled, and the scrub
    // slider stays visible but disabled with a maximum of 1.
    EXPECT_EQ(enabled(bar), (Enabled {false, false, false, false, false, false})) << "no clip";
    EXPECT_FALSE(bar.ratePicker()->isVisible());
    EXPECT_FALSE(bar.soundToggle()->isVisible());
    EXPECT_FALSE(bar.counterLabel()->isVisible());
    EXPECT_EQ(bar.timecodeLabel()->text(), QStringLiteral("--:--:--:--"));
    EXPECT_TRUE(bar.scrubSlider()->isVisible());
    EXPECT_FALSE(bar.scrubSlider()->isEnabled());
    EXPECT_EQ(bar.scrubSlider()->maximum(), 1);
    EXPECT_TRUE(bar.loopToggle()->isEnabled());
    EXPECT_TRUE(bar.openButton()->isEnabled());

    // While loading at progress 0.5, the progress bar replaces the slider and sits at half its
    // maximum. Previous and Next still step, but Play, Pause, Recue and Space are off.
    TransportState loading = openClip(3, 50);
    loading.loading = true;
    loading.progress = 0.5;
    bar.setState(loading);
    EXPECT_EQ(enabled(bar), (Enabled {false, false, false, false, true, true}))
        << "stepping works while loading";
    EXPECT_TRUE(bar.progressBar()->isVisible());
    EXPECT_FALSE(bar.scrubSlider()->isVisible());
    EXPECT_EQ(bar.progressBar()->value(), bar.progressBar()->maximum() / 2);
    EXPECT_EQ(bar.counterLabel()->text(), QStringLiteral("frame 4 of 50"));

    // The slider maximum is frames minus one: 2000 frames give 0..1999. Stopped on frame 0, Pause
    // and Previous are off.
    bar.setState(openClip(0, 2000));
    EXPECT_EQ(enabled(bar), (Enabled {true, true, false, true, false, true}))
        << "stopped on the first frame, where Recue still works";
    EXPECT_EQ(bar.scrubSlider()->maximum(), 1999);
    EXPECT_TRUE(bar.scrubSlider()->isEnabled());

    TransportState last = openClip(1999, 2000);
    bar.setState(last);
    EXPECT_EQ(enabled(bar), (Enabled {true, true, false, true, true, false}))
        << "Play stays enabled at the end";
    EXPECT_EQ(bar.counterLabel()->text(), QStringLiteral("frame 2000 of 2000"));

    // Playing swaps the pair: Play goes off and Pause comes on, while Space stays on to toggle
    // back.
    TransportState playing = openClip(10, 2000);
    playing.playing = true;
    bar.setState(playing);
    EXPECT_EQ(enabled(bar), (Enabled {true, false, true, true, true, true}));

    // A one-frame clip would give a maximum of 0, yet the slider keeps 1, and both stepping
    // buttons are off.
    bar.setState(openClip(0, 1));
    EXPECT_FALSE(bar.previousButton()->isEnabled());
    EXPECT_FALSE(bar.nextButton()->isEnabled());
    EXPECT_EQ(bar.scrubSlider()->maximum(), 1) << "the range never collapses";
}

TEST(TransportBar, RatePickerOnlyForTgaSequences)
{
    QStringList titles;
    // rateTitle prints whole rates bare and other rates with three decimals, in the order of
    // TransportState::rates.
    for (const double rate : TransportState::rates)
        titles.append(TransportState::rateTitle(rate));
    EXPECT_EQ(
        titles,
        (QStringList {"23.976fps", "24fps", "25fps", "29.970fps", "30fps", "50fps", "59.940fps", "60fps"}));

    TransportBar bar;
    bar.show();
    QSignalSpy chosen(&bar, &TransportBar::rateChosen);
    TransportState state = openClip(0, 3);
    // The picker shows only for the exact kind "tga"; "mov" and the upper-case "TGA" both hide it.
    for (const QString &kind : {QStringLiteral("mov"), QStringLiteral("TGA")}) {
        state.kind = kind;
        bar.setState(state);
        EXPECT_FALSE(bar.ratePicker()->isVisible()) << kind.toStdString();
    }
    state.kind = QStringLiteral("tga");
    state.rate = 25;
    bar.setState(state);
    EXPECT_TRUE(bar.ratePicker()->isVisible());
    EXPECT_EQ(bar.ratePicker()->currentText(), QStringLiteral("25fps"));
    // Emitting activated directly stands for a user choice. Index 3 is the fourth rate, 29.970, so
    // rateChosen carries 29.97.
    emit bar.ratePicker()->activated(3);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_DOUBLE_EQ(chosen.first().first().toDouble(), 29.97);
}

TEST(TransportBar, SoundToggleAndStatusRow)
{
    TransportBar bar;
    bar.resize(900, 100);
    bar.show();
    QSignalSpy muted(&bar, &TransportBar::mutedChosen);
    TransportState state = openClip(0, 10);
    state.hasSound = true;
    bar.setState(state);
    EXPECT_TRUE(bar.soundToggle()->isVisible());
    EXPECT_EQ(bar.soundToggle()->text(), QStringLiteral("Sound"));
    EXPECT_EQ(bar.soundToggle()->toolTip(), QStringLiteral("Mute, and keep the meter"));
    // A click on Sound reports mutedChosen(true). The later setState with muted = true only
    // relabels the toggle and adds no emission.
    bar.soundToggle()->click();
    EXPECT_EQ(muted.count(), 1);
    EXPECT_TRUE(muted.first().first().toBool());
    state.muted = true;
    bar.setState(state);
    EXPECT_EQ(bar.soundToggle()->text(), QStringLiteral("Muted"));
    EXPECT_EQ(bar.soundToggle()->toolTip(), QStringLiteral("Turn the sound on"));
    EXPECT_EQ(muted.count(), 1) << "showing the state reports nothing";

    state.status = QStringLiteral("Decoding frame 3 of 10…");
    bar.setState(state);
    EXPECT_EQ(bar.statusText(), state.status);
    // A drop note takes the place of the status text and turns the status label orange (255, 149,
    // 0).
    state.dropNote = QStringLiteral("Dropped 2 files. The player shows one, so it opened a.mov.");
    bar.setState(state);
    EXPECT_EQ(bar.statusText(), *state.dropNote) << "a drop note stands in for the status";
    EXPECT_EQ(bar.statusLabel()->palette().color(QPalette::WindowText), QColor(255, 149, 0));
}

TEST(TransportBar, SliderReportsOnlyTheUsersMoves)
{
    TransportBar bar;
    bar.show();
    QSignalSpy scrubbed(&bar, &TransportBar::scrubbed);
    TransportState state = openClip(0, 100);
    state.scrub = 40;
    // setState moves the slider to scrub 40 without emitting scrubbed; only the direct
    // setValue(12) counts, and it arrives as a double.
    bar.setState(state);
    EXPECT_EQ(bar.scrubSlider()->value(), 40);
    EXPECT_EQ(scrubbed.count(), 0);
    bar.scrubSlider()->setValue(12);
    ASSERT_EQ(scrubbed.count(), 1);
    EXPECT_EQ(scrubbed.first().first().toDouble(), 12);
}

// The menu's rule is not the bar's: the cache fill does not disable it.
TEST(PlayerMenuRecue, DisabledWithoutAClipAndOnTheFirstFrameOnly)
{
    CommandRegistry registry;
    QWidget window;
    window.show();
    registry.setActiveWindow(&window);
    PlayerMenu menu(registry);
    // Finds the Recue action by its text and returns false when no such action exists.
    const auto recue = [&] {
        for (QAction *action : menu.actions()) {
            if (action->text() == QStringLiteral("Recue"))
                return action->isEnabled();
        }
        return false;
    };
    // Loading alone leaves Recue enabled. It is disabled only at the start of the clip or with no
    // clip, so the cache fill that disables the bar's Recue does not affect the menu.
    registry.publish(&window, PlayerCommands {.hasClip = true});
    EXPECT_TRUE(recue());
    registry.publish(&window, PlayerCommands {.hasClip = true, .loading = true});
    EXPECT_TRUE(recue()) << "loading";
    registry.publish(&window, PlayerCommands {.hasClip = true, .loading = true, .atStart = true});
    EXPECT_FALSE(recue()) << "loading, on the first frame";
    registry.publish(&window, PlayerCommands {.hasClip = true, .atStart = true});
    EXPECT_FALSE(recue()) << "on the first frame";
    registry.publish(&window, PlayerCommands {.atStart = false});
    EXPECT_FALSE(recue()) << "no clip";
}

TEST(TransportBar, SpaceTogglesPlaybackOnlyWhenItMay)
{
    QWidget window;
    // The bar is a child of the window, so its Space shortcut fires in that window. The window
    // must be active before key clicks reach the shortcut, hence the ASSERT on
    // qWaitForWindowActive.
    auto *bar = new TransportBar(&window);
    window.resize(900, 120);
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QSignalSpy toggles(bar, &TransportBar::togglePlay);
    // Space emits togglePlay only with a clip that is not loading, which matches the space flag in
    // the tests above.
    QTest::keyClick(&window, Qt::Key_Space);
    EXPECT_EQ(toggles.count(), 0) << "no clip";
    TransportState loading = openClip(0, 10);
    loading.loading = true;
    bar->setState(loading);
    QTest::keyClick(&window, Qt::Key_Space);
    EXPECT_EQ(toggles.count(), 0) << "loading";
    bar->setState(openClip(0, 10));
    QTest::keyClick(&window, Qt::Key_Space);
    EXPECT_EQ(toggles.count(), 1);
}
