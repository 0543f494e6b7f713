/*
 * Builds the bottom strip in three rows: the controls, a stack that swaps the progress bar for the
 * scrub slider, and one line of status. setState stores the TransportState and sets each control's
 * enabled, visible, checked and text state from it. It blocks the toggles' and slider's signals,
 * so state pushed in is not reported back as a user action. The status label shows the drop note
 * or status cut to its width, and is redone when the label resizes or the font or palette changes.
 */
#include "TransportBar.h"
#include "Orvane/platform/Icons.h"
#include "PlayerStyle.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace {

// The progress bar's resolution: progress 0.0–1.0 shows as 0–1000, so 0.4567 becomes 456.
constexpr int progressSteps = 1000;

// Puts two buttons side by side, 2 points apart, in a fixed-size group, so play/pause and
// previous/next sit as one control.
QWidget *pair(QWidget *parent, QWidget *first, QWidget *second)
{
    auto *group = new QWidget(parent);
    auto *row = new QHBoxLayout(group);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    first->setParent(group);
    second->setParent(group);
    row->addWidget(first);
    row->addWidget(second);
    group->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return group;
}

// Clamps a frame count into the slider's int range. Negatives become 0, values past INT_MAX become
// INT_MAX, and the fraction is cut, so 12.9 becomes 12.
int sliderValue(double frames)
{
    return int(std::clamp(frames, 0.0, double(INT_MAX)));
}

} // namespace

TransportBar::TransportBar(QWidget *parent)
    : QWidget(parent)
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto *bar = new QVBoxLayout(this);
    bar->setContentsMargins(0, 0, 0, 8);
    bar->setSpacing(8);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    bar->addWidget(divider);

    auto *first = new QHBoxLayout;
    first->setContentsMargins(14, 0, 14, 0);
    first->setSpacing(14);

    m_recue = imageButton(QStringLiteral("backward.end.fill"), QStringLiteral("Recue to the first frame"));
    connect(m_recue, &QToolButton::clicked, this, &TransportBar::recue);
    first->addWidget(m_recue);

    m_play = imageButton(QStringLiteral("play.fill"), QStringLiteral("Play"));
    m_pause = imageButton(QStringLiteral("pause.fill"), QStringLiteral("Pause"));
    connect(m_play, &QToolButton::clicked, this, &TransportBar::play);
    connect(m_pause, &QToolButton::clicked, this, &TransportBar::pause);
    first->addWidget(pair(this, m_play, m_pause));

    // The play toggle key has no look: Space anywhere in the window, without modifiers.
    m_space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    m_space->setContext(Qt::WindowShortcut);
    connect(m_space, &QShortcut::activated, this, &TransportBar::togglePlay);

    m_rates = new QComboBox(this);
    for (const double rate : TransportState::rates)
        m_rates->addItem(TransportState::rateTitle(rate), rate);
    m_rates->setToolTip(QStringLiteral("A TGA sequence carries no frame rate, so choose one"));
    m_rates->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // No entry is shown until setState picks the one whose data matches the state's rate.
    m_rates->setCurrentIndex(-1);
    // activated fires only for the user's own choice, so setState's setCurrentIndex does not echo
    // back as rateChosen.
    connect(m_rates, &QComboBox::activated, this, [this](int entry) {
        emit rateChosen(m_rates->itemData(entry).toDouble());
    });
    first->addWidget(m_rates);

    m_previous = imageButton(QStringLiteral("backward.frame.fill"), QStringLiteral("Previous frame"));
    m_next = imageButton(QStringLiteral("forward.frame.fill"), QStringLiteral("Next frame"));
    connect(m_previous, &QToolButton::clicked, this, [this] { emit step(-1); });
    connect(m_next, &QToolButton::clicked, this, [this] { emit step(1); });
    first->addWidget(pair(this, m_previous, m_next));

    m_sound = new QToolButton(this);
    m_sound->setCheckable(true);
    m_sound->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // toggled also fires on setChecked, which is why setState blocks this button's signals.
    connect(m_sound, &QToolButton::toggled, this, &TransportBar::mutedChosen);
    first->addWidget(m_sound);

    m_loop = new QToolButton(this);
    m_loop->setCheckable(true);
    m_loop->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_loop->setText(QStringLiteral("Loop"));
    m_loop->setIcon(Icons::named(QStringLiteral("repeat")));
    m_loop->setToolTip(QStringLiteral("Play the clip again when it reaches the end"));
    connect(m_loop, &QToolButton::toggled, this, &TransportBar::loopChosen);
    first->addWidget(m_loop);

    auto *upright = new QFrame(this);
    upright->setFrameShape(QFrame::VLine);
    upright->setFrameShadow(QFrame::Sunken);
    upright->setFixedHeight(18);
    first->addWidget(upright);

    m_timecode = new QLabel(this);
    m_timecode->setTextFormat(Qt::PlainText);
    m_timecode->setFont(PlayerStyle::calloutMonospaced());
    first->addWidget(m_timecode);

    m_counter = new QLabel(this);
    m_counter->setTextFormat(Qt::PlainText);
    m_counter->setFont(PlayerStyle::callout());
    QPalette counterColours = m_counter->palette();
    counterColours.setColor(QPalette::WindowText, PlayerStyle::secondary(palette()));
    m_counter->setPalette(counterColours);
    first->addWidget(m_counter);

    first->addStretch(1);
    m_open = new QPushButton(QStringLiteral("Open…"), this);
    m_open->setAutoDefault(false);
    connect(m_open, &QPushButton::clicked, this, &TransportBar::openChosen);
    first->addWidget(m_open);
    bar->addLayout(first);

    m_second = new QStackedWidget(this);
    m_second->setContentsMargins(14, 0, 14, 0);
    m_progress = new QProgressBar(m_second);
    m_progress->setRange(0, progressSteps);
    m_progress->setTextVisible(false);
    m_slider = new QSlider(Qt::Horizontal, m_second);
    m_slider->setSingleStep(1);
    m_slider->setPageStep(10);
    // The range is 0–1 until the first setState gives the real maximum.
    m_slider->setRange(0, 1);
    // Drags and keys move one frame per step, ten per page; changes made by setState are blocked.
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) { emit scrubbed(value); });
    m_second->addWidget(m_progress);
    m_second->addWidget(m_slider);
    m_second->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Fixed to the taller of the two, so switching between them does not change the bar's height.
    m_second->setFixedHeight(std::max(m_slider->sizeHint().height(), m_progress->sizeHint().height()));
    bar->addWidget(m_second);

    auto *third = new QHBoxLayout;
    third->setContentsMargins(14, 0, 14, 0);
    m_status = new QLabel(this);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setFont(PlayerStyle::caption());
    // The Ignored width stops a long status from widening the bar; the text is cut with an
    // ellipsis instead.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_status->installEventFilter(this);
    third->addWidget(m_status, 1);
    bar->addLayout(third);

    // The constructor draws the default TransportState, so every control starts from the same
    // rules as later updates.
    setState(m_state);
}

QToolButton *TransportBar::imageButton(const QString &symbol, const QString &help)
{
    auto *button = new QToolButton(this);
    button->setIcon(Icons::named(symbol));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setToolTip(help);
    // Named for assistive tools, since only the image shows.
    button->setAccessibleName(help);
    return button;
}

void TransportBar::setState(const TransportState &state)
{
    m_state = state;
    m_recue->setEnabled(state.canRecue());
    m_play->setEnabled(state.canPlay());
    m_pause->setEnabled(state.canPause());
    m_space->setEnabled(state.canToggle());
    m_previous->setEnabled(state.canStepBack());
    m_next->setEnabled(state.canStepForward());

    m_rates->setVisible(state.showsRates());
    // findData gives -1 when the rate is not one of the entries, leaving the picker with no entry
    // shown.
    const int entry = m_rates->findData(state.rate);
    if (entry != m_rates->currentIndex())
        m_rates->setCurrentIndex(entry);

    m_sound->setVisible(state.showsSound());
    {
        // The blocker keeps this setChecked from emitting mutedChosen back to the model.
        const QSignalBlocker quiet(m_sound);
        m_sound->setChecked(state.muted);
    }
    // The bar is drawn again for every frame shown; the icon is looked up only when the look changes.
    const QString soundTitle = state.muted ? QStringLiteral("Muted") : QStringLiteral("Sound");
    if (m_sound->text() != soundTitle) {
        m_sound->setText(soundTitle);
        m_sound->setIcon(Icons::named(state.muted ? QStringLiteral("speaker.slash.fill")
                                                  : QStringLiteral("speaker.wave.2.fill")));
        m_sound->setToolTip(state.muted ? QStringLiteral("Turn the sound on")
                                        : QStringLiteral("Mute, and keep the meter"));
    }
    {
        const QSignalBlocker quiet(m_loop);
        m_loop->setChecked(state.loop);
    }

    m_timecode->setText(state.timecode);
    m_counter->setVisible(state.showsCounter());
    m_counter->setText(state.counter());

    // The cast gives both branches of the conditional one type.
    m_second->setCurrentWidget(state.showsSlider() ? static_cast<QWidget *>(m_slider) : m_progress);
    // Out-of-range progress is pinned to the ends: 1.3 shows as 1000, -0.2 as 0.
    m_progress->setValue(int(std::clamp(state.progress, 0.0, 1.0) * progressSteps));
    {
        // setRange may move the value; with the signals blocked, neither step emits scrubbed.
        const QSignalBlocker quiet(m_slider);
        m_slider->setRange(0, sliderValue(state.sliderMaximum()));
        m_slider->setValue(sliderValue(state.scrub));
    }
    m_slider->setEnabled(state.sliderEnabled());

    QPalette tone = m_status->palette();
    // A drop note is shown in orange; otherwise the status uses the secondary colour.
    if (state.dropNote)
        tone.setColor(QPalette::WindowText, QColor(255, 149, 0));
    else
        tone.setColor(QPalette::WindowText, PlayerStyle::secondary(palette()));
    m_status->setPalette(tone);
    showStatus();
}

QString TransportBar::statusText() const
{
    // A drop note, when there is one, takes the place of the status.
    return m_state.dropNote.value_or(m_state.status);
}

void TransportBar::showStatus()
{
    // changeEvent can arrive during construction, before the status label exists.
    if (!m_status)
        return;
    QString text = statusText();
    // Newlines become spaces, so the label stays on one line.
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The text is cut to the label's current width, with negative widths taken as 0.
    m_status->setText(
        m_status->fontMetrics().elidedText(text, Qt::ElideRight, std::max(0, m_status->width())));
}

bool TransportBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_status && event->type() == QEvent::Resize)
        showStatus();
    return QWidget::eventFilter(watched, event);
}

void TransportBar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A font change alters text widths, so the status is cut again; the same is done after a
    // palette change.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        showStatus();
}
