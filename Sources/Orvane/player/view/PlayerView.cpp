/*
 * Builds the player window's content and keeps it in step with its PlayerViewModel. The
 * constructor lays the four Quadrants in a grid above the TransportBar and wires the bar's signals
 * to the model. Each change in the model runs render, which pushes the title, absence messages,
 * meter levels and transport state into the widgets, then republishes the menu record if its flags
 * moved. Grid resizes reach the model once per new width. Drag events set and clear the model's
 * dropping flag, and the drop frame overlay follows it.
 */
#include "PlayerView.h"
#include "AudioMeter.h"
#include "ClipChooser.h"
#include "FramePanel.h"
#include "Orvane/app/CommandRegistry.h"
#include "Orvane/platform/FileDrop.h"
#include "Orvane/player/model/PlayerClip.h"
#include "PlayerStyle.h"
#include "Orvane/player/model/PlayerViewModel.h"
#include "Quadrant.h"
#include "TransportBar.h"

#include <QDragEnterEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// The frame drawn round the window while a drag it would take is over it. Passes every event through.
class DropFrame : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // The 3-point pen is centred on a path 4.5 in from each edge, so the line covers 3 to 6 points
    // in from the outline.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(palette().color(QPalette::Highlight), 3);
        painter.setPen(pen);
        // Inset 3 points, the 3-point line inside the outline.
        painter.drawRoundedRect(QRectF(rect()).adjusted(4.5, 4.5, -4.5, -4.5), 4.5, 4.5);
    }
};

} // namespace

PlayerView::PlayerView(PlayerInbox &inbox, QWidget *parent)
    : PlayerView(inbox, std::make_unique<PlayerClip>(), parent)
{ }

PlayerView::PlayerView(PlayerInbox &inbox, std::unique_ptr<PlayerClip> clip, QWidget *parent)
    : QWidget(parent)
    , m_model(std::make_unique<PlayerViewModel>(inbox, std::move(clip)))
{
    setMinimumSize(760, 560);
    setAcceptDrops(true);
    PlayerClip &playerClip = m_model->clip();
    // The model gets ClipChooser::choose as its chooser; "Open…" reaches the model only through
    // pick, below.
    m_model->setChooser(&ClipChooser::choose);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_grid = new QWidget(this);
    m_grid->setAutoFillBackground(true);
    QPalette lines = m_grid->palette();
    // The grid's own background shows through the 1-point spacing between panes, so the gaps are
    // drawn in the separator colour.
    lines.setColor(QPalette::Window, PlayerStyle::separator(palette()));
    m_grid->setPalette(lines);
    auto *grid = new QGridLayout(m_grid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(1);
    // The meter starts with no levels at frame 0; render hands it the clip's levels and frame.
    m_meter = new AudioMeter({}, 0);
    // Each FramePanel registers its layer with the clip's sink as it is made; the Quadrant then
    // takes it over.
    m_panes[0] = new Quadrant(QStringLiteral("Fill"), new FramePanel(Plane::fill, playerClip.sink()), m_grid);
    m_panes[1] = new Quadrant(QStringLiteral("Key"), new FramePanel(Plane::key, playerClip.sink()), m_grid);
    m_panes[2] = new Quadrant(
        QStringLiteral("Composite"), new FramePanel(Plane::composite, playerClip.sink()), m_grid);
    m_panes[3] = new Quadrant(QStringLiteral("Audio"), m_meter, m_grid);
    // Index i goes to row i / 2, column i % 2: Fill and Key on top, Composite and Audio below.
    // pane() reverses this as row * 2 + column.
    for (int i = 0; i < 4; ++i)
        grid->addWidget(m_panes[i], i / 2, i % 2);
    // Equal stretch in both rows and columns, together with the Quadrants' zero size hints, gives
    // each pane a quarter of the grid.
    for (int i = 0; i < 2; ++i) {
        grid->setRowStretch(i, 1);
        grid->setColumnStretch(i, 1);
    }
    // The filter catches the grid's own resizes, which drive measure; the view's resizeEvent only
    // places the drop frame.
    m_grid->installEventFilter(this);
    column->addWidget(m_grid, 1);

    m_transport = new TransportBar(this);
    column->addWidget(m_transport);
    PlayerViewModel *model = m_model.get();
    connect(m_transport, &TransportBar::recue, model, &PlayerViewModel::recue);
    connect(m_transport, &TransportBar::play, model, &PlayerViewModel::play);
    connect(m_transport, &TransportBar::pause, model, &PlayerViewModel::pause);
    connect(m_transport, &TransportBar::togglePlay, model, &PlayerViewModel::togglePlay);
    connect(m_transport, &TransportBar::rateChosen, model, &PlayerViewModel::chooseRate);
    connect(m_transport, &TransportBar::step, model, &PlayerViewModel::step);
    connect(m_transport, &TransportBar::mutedChosen, model, &PlayerViewModel::setMuted);
    connect(m_transport, &TransportBar::loopChosen, model, &PlayerViewModel::setLoop);
    connect(m_transport, &TransportBar::scrubbed, model, &PlayerViewModel::setScrub);
    connect(m_transport, &TransportBar::openChosen, model, [model] { model->pick(); });

    m_dropFrame = new DropFrame(this);
    // Mouse events pass through the overlay to the panes; render shows and raises it only while
    // dropping.
    m_dropFrame->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_dropFrame->hide();

    connect(model, &PlayerViewModel::changed, this, &PlayerView::render);
    // One render now, so the widgets show the model's state before any change arrives.
    render();
}

PlayerView::~PlayerView()
{
    // The record published under this view is withdrawn before the model goes.
    CommandRegistry::shared().withdraw(this);
    // Cutting the model's signals here keeps render from running on widgets being destroyed while
    // the model shuts down.
    m_model->disconnect(this);
    // The model closes the clip as it goes; the panes go first, so no frame is shown into them meanwhile.
    delete m_grid;
    m_model.reset();
}

Quadrant *PlayerView::pane(int row, int column) const
{
    return m_panes[row * 2 + column];
}

void PlayerView::render()
{
    window()->setWindowTitle(m_model->title());
    // The Composite pane, index 2, never gets an absence message.
    m_panes[0]->setAbsent(m_model->fillAbsent());
    m_panes[1]->setAbsent(m_model->keyAbsent());
    m_panes[3]->setAbsent(m_model->audioAbsent());
    const PlayerClip &clip = m_model->clip();
    m_meter->setVisible(m_model->showsMeter());
    // The levels are compared first, so the meter is not handed the same levels again on every
    // frame.
    if (m_meter->levels() != clip.levels())
        m_meter->setLevels(clip.levels());
    m_meter->setFrame(clip.index());
    m_transport->setState(m_model->transport());
    m_dropFrame->setVisible(m_model->dropping());
    // Raising puts the overlay above the grid and the transport bar, which are its siblings.
    if (m_model->dropping())
        m_dropFrame->raise();
    publish();
}

void PlayerView::publish()
{
    PlayerCommands record = m_model->commands();
    QByteArray now;
    // The eight flags become a string such as "10100110", one character each in this order. Only a
    // change in that string republishes, so a record that differs in other fields alone is not
    // sent.
    for (const bool flag : {record.hasClip,
                            record.loading,
                            record.playing,
                            record.atStart,
                            record.atEnd,
                            record.loop,
                            record.muted,
                            record.hasSound})
        now.append(flag ? '1' : '0');
    if (now == m_published)
        return;
    m_published = now;
    CommandRegistry::shared().publish(this, record);
}

// Falls back to the primary screen, and gives nullopt when there is no screen at all.
std::optional<double> PlayerView::screenScale()
{
    // The screen of the window with keyboard focus, like the main screen of other desktops.
    QScreen *screen = QGuiApplication::focusWindow() ? QGuiApplication::focusWindow()->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return screen->devicePixelRatio();
}

void PlayerView::measure()
{
    const int width = m_grid->width();
    // m_measuredWidth starts at -1, so the first call always reports; later calls report only a
    // changed width.
    if (width == m_measuredWidth)
        return;
    m_measuredWidth = width;
    m_model->gridResized(width, screenScale());
}

void PlayerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The order is render, measure, then appear, so the model has the grid's width before it hears
    // the view appeared.
    render();
    measure();
    m_model->appear();
}

bool PlayerView::eventFilter(QObject *watched, QEvent *event)
{
    // Resizes while hidden are skipped; showEvent measures on showing.
    if (watched == m_grid && event->type() == QEvent::Resize && m_grid->isVisible())
        measure();
    return QWidget::eventFilter(watched, event);
}

void PlayerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The overlay always covers the whole view.
    m_dropFrame->setGeometry(rect());
}

void PlayerView::dragEnterEvent(QDragEnterEvent *event)
{
    // The drag is taken only when it carries at least one URL and FileDrop::accept agrees. The
    // model's dropping flag, and through render the frame, follows that answer.
    const bool acceptable = !event->mimeData()->urls().isEmpty() && FileDrop::accept(event);
    m_model->setDropping(acceptable);
    if (!acceptable)
        event->ignore();
}

void PlayerView::dragMoveEvent(QDragMoveEvent *event)
{
    // A drag refused on entry stays refused as it moves.
    if (!m_model->dropping() || !FileDrop::accept(event))
        event->ignore();
}

void PlayerView::dragLeaveEvent(QDragLeaveEvent *event)
{
    m_model->setDropping(false);
    QWidget::dragLeaveEvent(event);
}

void PlayerView::dropEvent(QDropEvent *event)
{
    // The flag is cleared before the drop is tried, so the frame hides even when the model refuses
    // the URLs.
    m_model->setDropping(false);
    if (!FileDrop::accept(event) || !m_model->drop(event->mimeData()->urls()))
        event->ignore();
}
