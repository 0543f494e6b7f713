/*
 * Checks the Convert menu that the menu-bar builder installs against records published to a
 * command registry. Each test publishes a BatchCommands record for the fixture window's central
 * widget. It then finds items by their shown title and checks whether they are visible, enabled
 * and checked. The constructor makes the fixture's window the registry's active window before any
 * test step, so every record published for its content drives the menu at once. The last test
 * triggers items and expects them to call back into the record, leaving each mark for the record
 * to set.
 */
#include "MenuFixture.h"

#include <gtest/gtest.h>

namespace {

// One table row: the format and the two interlace flags it is published with, followed by whether
// each optional item is expected to be shown.
struct OptionsCase
{
    OutputFormat format;
    bool interlacedStandard;
    bool tgaInterlaced;
    bool videoStandard;
    bool fieldOrder;
    bool playbackFlags;
    bool sequential;
};

// A missing item counts as hidden, so a title that is not found fails a visibility check instead
// of crashing.
bool shown(QAction *action)
{
    return action && action->isVisible();
}

class ConvertMenuTest : public ::testing::Test
{
protected:
    ConvertMenuTest()
        : window(registry, actions)
    {
        // The menu follows the records of the active window's content, so the fixture window is
        // made active once, before any test step.
        registry.setActiveWindow(window.window.get());
    }

    // Looks only at the Convert menu's direct items and does not search inside its submenus.
    QAction *item(const QString &title) const { return window.item(QStringLiteral("Convert"), title); }
    QMenu *submenu(const QString &title) const
    {
        QAction *action = item(title);
        // Null when the title is absent or when the item has no submenu.
        return action ? action->menu() : nullptr;
    }

    // Declared before window, so both exist before the menu bar is built over them and are
    // destroyed after it.
    CommandRegistry registry;
    ShellActions actions;
    MenuWindow window;
};

} // namespace

TEST_F(ConvertMenuTest, OptionsFollowTheChosenFormat)
{
    // The standard published below, 720p50, is one of these, so its entry in the Video Standard
    // submenu is expected to be checked.
    const QStringList standards {QStringLiteral("1080i50"), QStringLiteral("720p50")};
    // clang-format off
    const OptionsCase cases[] = {
        //  format                        interl tgaInt standard field  playback sequential
        {OutputFormat::kahunaSWS,         true,  true,  true,    false, true,    true},
        {OutputFormat::kframeEIF,         true,  true,  true,    false, false,   true},
        {OutputFormat::kframeTGA,         true,  false, true,    true,  false,   false},
        {OutputFormat::kframeTGA,         false, true,  true,    false, false,   false},
        {OutputFormat::sonyTGA,           false, false, true,    true,  false,   false},
        {OutputFormat::tgaSeq,            true,  true,  true,    false, false,   false},
        {OutputFormat::quicktime,         true,  true,  false,   true,  false,   false},
        {OutputFormat::quicktime,         true,  false, false,   false, false,   false},
    };
    // clang-format on
    for (const OptionsCase &c : cases) {
        // Two rows share kframeTGA and two share quicktime, so the interlace flags go into the
        // trace to tell the failing row apart.
        SCOPED_TRACE(c.format.rawValue().toStdString() + " interlaced=" + std::to_string(c.interlacedStandard)
                     + " tgaInterlaced=" + std::to_string(c.tgaInterlaced));
        // Every round publishes a full record for the same content widget. Fields left out, such
        // as the ignore key flag, are expected to show up unchecked.
        registry.publish(window.content(),
                         BatchCommands {.formats = OutputFormat::allCases(),
                                        .format = c.format,
                                        .standards = standards,
                                        .standard = QStringLiteral("720p50"),
                                        .interlacedStandard = c.interlacedStandard,
                                        .tgaInterlaced = c.tgaInterlaced,
                                        .fieldOrder = QStringLiteral("BFF"),
                                        .includeAudio = true});
        // These three items and the Include Audio mark are the same for every row. Only the five
        // checks that follow depend on the table.
        EXPECT_TRUE(shown(item(QStringLiteral("Output Format"))));
        EXPECT_TRUE(shown(item(QStringLiteral("Include Audio"))));
        EXPECT_TRUE(item(QStringLiteral("Include Audio"))->isChecked());
        EXPECT_TRUE(shown(item(QStringLiteral("Ignore Key"))));
        EXPECT_FALSE(item(QStringLiteral("Ignore Key"))->isChecked());
        EXPECT_EQ(shown(item(QStringLiteral("Video Standard"))), c.videoStandard);
        EXPECT_EQ(shown(item(QStringLiteral("Field Order"))), c.fieldOrder);
        EXPECT_EQ(shown(item(QStringLiteral("Auto Play"))), c.playbackFlags);
        EXPECT_EQ(shown(item(QStringLiteral("Loop Play"))), c.playbackFlags);
        EXPECT_EQ(shown(item(QStringLiteral("Number Sequentially"))), c.sequential);

        const QList<QAction *> formats = submenu(QStringLiteral("Output Format"))->actions();
        // There is one entry per OutputFormat::allCases() value. An entry is checked exactly when
        // its text equals the published format's raw value.
        ASSERT_EQ(formats.size(), 6);
        for (QAction *entry : formats)
            EXPECT_EQ(entry->isChecked(), entry->text() == c.format.rawValue())
                << entry->text().toStdString();
        // The marks in the submenus follow the published standard and field order, even for rows
        // that hide the submenu itself.
        EXPECT_TRUE(MenuWindow::item(submenu(QStringLiteral("Video Standard")), QStringLiteral("720p50"))
                        ->isChecked());
        EXPECT_TRUE(
            MenuWindow::item(submenu(QStringLiteral("Field Order")), QStringLiteral("BFF"))->isChecked());
        EXPECT_FALSE(
            MenuWindow::item(submenu(QStringLiteral("Field Order")), QStringLiteral("TFF"))->isChecked());
    }

    // Without reported standards no format offers the submenu.
    registry.publish(window.content(), BatchCommands {.formats = OutputFormat::allCases()});
    // The record now leaves the standards list and the chosen format at their defaults, and the
    // Video Standard item is expected to be hidden.
    EXPECT_FALSE(shown(item(QStringLiteral("Video Standard"))));
}

TEST_F(ConvertMenuTest, RunItemsFollowTheRecordAndVanishWithIt)
{
    // While converting, the convert item is titled "Converting…" and is greyed. Stop and Play
    // Converted File are live.
    registry.publish(window.content(),
                     BatchCommands {.converting = true, .canConvert = false, .canPlaySelected = true});
    EXPECT_EQ(item(QStringLiteral("Converting…"))->isEnabled(), false);
    EXPECT_TRUE(item(QStringLiteral("Stop"))->isEnabled());
    EXPECT_TRUE(item(QStringLiteral("Play Converted File"))->isEnabled());

    // A new record without the converting flag brings back the title "Convert". Stop and Play
    // follow their flags, which are false here.
    registry.publish(window.content(), BatchCommands {.canConvert = true});
    EXPECT_TRUE(item(QStringLiteral("Convert"))->isEnabled());
    EXPECT_FALSE(item(QStringLiteral("Stop"))->isEnabled());
    EXPECT_FALSE(item(QStringLiteral("Play Converted File"))->isEnabled());

    // Withdrawing leaves the items in the menu but disables or hides each one that depends on the
    // record.
    registry.withdraw(window.content());
    EXPECT_FALSE(item(QStringLiteral("Convert"))->isEnabled());
    EXPECT_FALSE(shown(item(QStringLiteral("Output Format"))));
    EXPECT_FALSE(shown(item(QStringLiteral("Include Audio"))));
    EXPECT_FALSE(shown(item(QStringLiteral("Number Sequentially"))));
    // The menu still ends with its separator.
    QList<QAction *> visible;
    // Counts only the visible actions, so the items hidden by the withdrawal above are not
    // counted.
    for (QAction *action : window.menu(QStringLiteral("Convert"))->actions()) {
        if (action->isVisible())
            visible.append(action);
    }
    ASSERT_EQ(visible.size(), 5);
    EXPECT_TRUE(visible.last()->isSeparator());

    // A publisher destroyed while its window is still active takes its record, and the actions over its
    // state, out of the menus at once.
    auto *publisher = new QWidget(window.content());
    int toggles = 0;
    registry.publish(publisher,
                     BatchCommands {.canConvert = true, .toggle = [&](const QString &) { ++toggles; }});
    ASSERT_TRUE(item(QStringLiteral("Convert"))->isEnabled());
    delete publisher;
    EXPECT_FALSE(item(QStringLiteral("Convert"))->isEnabled());
    EXPECT_FALSE(shown(item(QStringLiteral("Include Audio"))));
    // Triggering the now hidden item must not reach the toggle callback, which still captures the
    // test's local counter.
    item(QStringLiteral("Include Audio"))->trigger();
    EXPECT_EQ(toggles, 0);
}

TEST_F(ConvertMenuTest, ChoicesCallTheRecordAndNeverSetTheirOwnMark)
{
    // The callbacks only record their calls. They never publish a new record, so every mark still
    // reflects the first record.
    QList<OutputFormat> formatCalls;
    QStringList toggles;
    registry.publish(window.content(),
                     BatchCommands {.formats = OutputFormat::allCases(),
                                    .format = OutputFormat::sonyTGA,
                                    .setFormat = [&](OutputFormat f) { formatCalls.append(f); },
                                    .toggle = [&](const QString &key) { toggles.append(key); }});

    QAction *sony = MenuWindow::item(submenu(QStringLiteral("Output Format")), QStringLiteral("Sony TGA"));
    // Triggering the entry that is already marked still calls setFormat with its format.
    sony->trigger();
    EXPECT_EQ(formatCalls, QList<OutputFormat> {OutputFormat::sonyTGA});
    EXPECT_TRUE(sony->isChecked()) << "choosing the marked entry keeps its mark";

    QAction *audio = item(QStringLiteral("Include Audio"));
    // Each click calls toggle with the key "includeAudio". The record's audio flag stays at its
    // default, so the item is expected to stay unchecked after both clicks.
    audio->trigger();
    audio->trigger();
    EXPECT_EQ(toggles, (QStringList {QStringLiteral("includeAudio"), QStringLiteral("includeAudio")}));
    EXPECT_FALSE(audio->isChecked()) << "the record, not the click, decides the mark";
}
