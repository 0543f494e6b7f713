/*
 * Builds the Convert menu once, then refresh() reshapes it from the active window's BatchCommands
 * on every registry change and after each choice made in it. The run commands (Convert, Stop,
 * Play) look the record up again when triggered. The option entries act through m_batch, the copy
 * taken at the last refresh, and then refresh, so their check marks come from the record rather
 * than the platform's flip. Format and standard submenus are rebuilt only when their lists change.
 * Each option group's visibility follows the chosen format's rules.
 */
#include "ConvertMenu.h"
#include "CommandRegistry.h"

namespace {

// An entry may be the one whose choice led here, so it goes once its signal has returned.
void clearEntries(QMenu *menu)
{
    // Taken out of the menu at once so refresh sees only the new entries; the QAction objects
    // themselves are deleted when control returns to the event loop.
    for (QAction *entry : menu->actions()) {
        menu->removeAction(entry);
        entry->deleteLater();
    }
}

} // namespace

ConvertMenu::ConvertMenu(CommandRegistry &registry, QWidget *parent)
    : QMenu(QStringLiteral("&Convert"), parent)
    , m_registry(registry)
{
    // Looked up at trigger time, so the shortcut acts on whatever window is active when it is
    // pressed; no record or no action does nothing.
    m_convert = addAction(QStringLiteral("Convert"), this, [this] {
        if (const auto batch = m_registry.batch(); batch && batch->convert)
            batch->convert();
    });
    m_convert->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    m_stop = addAction(QStringLiteral("Stop"), this, [this] {
        if (const auto batch = m_registry.batch(); batch && batch->stop)
            batch->stop();
    });
    m_stop->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Period));
    addSeparator();
    m_play = addAction(QStringLiteral("Play Converted File"), this, [this] {
        if (const auto batch = m_registry.batch(); batch && batch->playSelected)
            batch->playSelected();
    });
    m_play->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y));
    addSeparator();

    m_formatMenu = addMenu(QStringLiteral("Output Format"));
    m_standardMenu = addMenu(QStringLiteral("Video Standard"));
    m_fieldOrderMenu = addMenu(QStringLiteral("Field Order"));
    // Field order entries are fixed; refresh checks the one whose text equals the record's
    // fieldOrder, so any other value checks neither.
    for (const QString &order : {QStringLiteral("TFF"), QStringLiteral("BFF")}) {
        QAction *entry = m_fieldOrderMenu->addAction(order, this, [this, order] {
            if (m_batch && m_batch->setFieldOrder)
                m_batch->setFieldOrder(order);
            // Refreshes even without a record or setter, since the platform has already flipped
            // the mark and refresh restores what the record says.
            afterChoice();
        });
        entry->setCheckable(true);
    }
    m_optionsSeparator = addSeparator();
    m_includeAudio = addFlag(QStringLiteral("Include Audio"), QStringLiteral("includeAudio"));
    m_ignoreKey = addFlag(QStringLiteral("Ignore Key"), QStringLiteral("ignoreKey"));
    m_autoPlay = addFlag(QStringLiteral("Auto Play"), QStringLiteral("autoPlay"));
    m_loopPlay = addFlag(QStringLiteral("Loop Play"), QStringLiteral("loopPlay"));
    m_sequentialSeparator = addSeparator();
    m_sequential = addFlag(QStringLiteral("Number Sequentially"), QStringLiteral("sequential"));

    connect(&m_registry, &CommandRegistry::changed, this, &ConvertMenu::refresh);
    refresh();
}

QAction *ConvertMenu::addFlag(const QString &title, const QString &key)
{
    // The key is passed to the record's toggle as given; the constructor passes the five keys
    // toggle handles.
    QAction *flag = addAction(title, this, [this, key] {
        if (m_batch && m_batch->toggle)
            m_batch->toggle(key);
        afterChoice();
    });
    flag->setCheckable(true);
    return flag;
}

// The platform flips a checkable entry on its own; the record decides what it shows.
void ConvertMenu::afterChoice()
{
    refresh();
}

void ConvertMenu::rebuildFormats(const QList<OutputFormat> &formats)
{
    // Equal lists keep the existing entries, so refreshes that change only the chosen value do not
    // rebuild the submenu.
    if (formats == m_shownFormats)
        return;
    m_shownFormats = formats;
    clearEntries(m_formatMenu);
    for (const OutputFormat format : formats) {
        // Entry text is the format's rawValue, and each entry's index in the submenu equals its
        // index in m_shownFormats, which refresh relies on.
        QAction *entry = m_formatMenu->addAction(format.rawValue(), this, [this, format] {
            if (m_batch && m_batch->setFormat)
                m_batch->setFormat(format);
            afterChoice();
        });
        entry->setCheckable(true);
    }
}

void ConvertMenu::rebuildStandards(const QStringList &standards)
{
    if (standards == m_shownStandards)
        return;
    m_shownStandards = standards;
    clearEntries(m_standardMenu);
    for (const QString &standard : standards) {
        QAction *entry = m_standardMenu->addAction(standard, this, [this, standard] {
            if (m_batch && m_batch->setStandard)
                m_batch->setStandard(standard);
            afterChoice();
        });
        entry->setCheckable(true);
    }
}

void ConvertMenu::refresh()
{
    // Kept as a copy, so the option entries act on this record until the next refresh.
    m_batch = m_registry.batch();
    const bool present = m_batch.has_value();
    // Without a record, a default BatchCommands supplies every field: all flags false and no
    // lists, so each command is disabled and every check mark cleared.
    const BatchCommands b = present ? *m_batch : BatchCommands {};

    m_convert->setText(b.converting ? QStringLiteral("Converting…") : QStringLiteral("Convert"));
    m_convert->setEnabled(b.canConvert);
    m_stop->setEnabled(b.converting);
    m_play->setEnabled(b.canPlaySelected);

    const OutputFormat f = b.format;
    rebuildFormats(present ? b.formats : QList<OutputFormat> {});
    // Checks by position: for formats A, B and C with B chosen, only the second entry is checked.
    for (int i = 0; i < m_shownFormats.size(); ++i)
        m_formatMenu->actions().at(i)->setChecked(m_shownFormats.at(i) == f);
    m_formatMenu->menuAction()->setVisible(present);

    rebuildStandards(present ? b.standards : QStringList {});
    for (QAction *entry : m_standardMenu->actions())
        entry->setChecked(entry->text() == b.standard);
    // Shown only when the format uses a standard and the record lists at least one, so an empty
    // submenu never appears.
    m_standardMenu->menuAction()->setVisible(present && f.showsVideoStandard() && !b.standards.isEmpty());

    for (QAction *entry : m_fieldOrderMenu->actions())
        entry->setChecked(entry->text() == b.fieldOrder);
    // Whether field order applies depends on the format together with the record's two interlace
    // flags.
    m_fieldOrderMenu->menuAction()->setVisible(present
                                               && f.showsFieldOrder(b.interlacedStandard, b.tgaInterlaced));

    m_optionsSeparator->setVisible(present);
    m_includeAudio->setVisible(present);
    m_includeAudio->setChecked(b.includeAudio);
    m_ignoreKey->setVisible(present);
    m_ignoreKey->setChecked(b.ignoreKey);
    // Auto Play and Loop Play share one rule, while Include Audio and Ignore Key show for any
    // format.
    const bool playback = present && f.showsPlaybackFlags();
    m_autoPlay->setVisible(playback);
    m_autoPlay->setChecked(b.autoPlay);
    m_loopPlay->setVisible(playback);
    m_loopPlay->setChecked(b.loopPlay);
    // The flag and its separator share visibility, so no stray separator is left when the flag is
    // hidden.
    const bool sequential = present && f.offersSequentialNumbering();
    m_sequentialSeparator->setVisible(sequential);
    m_sequential->setVisible(sequential);
    m_sequential->setChecked(b.sequential);
}
