/*
 * Builds the bar along the window's bottom and keeps it in step with one ConversionModel. Convert
 * only emits convertRequested(), while Stop, the status button and the popover's closing call the
 * model directly. Every listed model signal reruns refresh(), which redraws the status, the
 * progress and the button swap, then ends in refreshDetail(). refreshDetail() makes the popover
 * follow the model's showingDetail, so the model decides whether the popover is shown.
 */
#include "ConvertBar.h"
#include "Orvane/batch/model/ConversionModel.h"
#include "Orvane/platform/Icons.h"
#include "StatusButton.h"
#include "StatusPopover.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Stop ends the run early: drawn in red, as a destructive action.
void markDestructive(QPushButton *button)
{
    const QColor red(0xd1, 0x33, 0x2e);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, red);
    button->setPalette(palette);
    // The icon is drawn at the button's device pixel ratio, so the 16-pixel glyph stays sharp on
    // high-density screens and matches the red of the text.
    button->setIcon(QIcon(Icons::tinted(QStringLiteral("stop.fill"), red, 16, button->devicePixelRatioF())));
}

} // namespace

ConvertBar::ConvertBar(ConversionModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("convertBar"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    stack->addWidget(line);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(14, 9, 14, 9);
    row->setSpacing(12);
    stack->addLayout(row);

    m_status = new StatusButton(this);
    // The stretch factor of 1 gives the status button all spare width, which pushes the progress,
    // the count and the buttons to the right edge.
    row->addWidget(m_status, 1);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(130);
    m_progress->setMaximumHeight(10);
    row->addWidget(m_progress);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("progressCount"));
    m_count->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(m_count);

    m_convert = new QPushButton(Icons::named(QStringLiteral("play.fill")), QStringLiteral("Convert"), this);
    m_convert->setObjectName(QStringLiteral("convert"));
    m_convert->setDefault(true);
    m_convert->setMinimumWidth(96);
    row->addWidget(m_convert);
    m_stop = new QPushButton(QStringLiteral("Stop"), this);
    m_stop->setObjectName(QStringLiteral("stop"));
    m_stop->setMinimumWidth(96);
    markDestructive(m_stop);
    row->addWidget(m_stop);

    // The popover is created hidden and is only shown or hidden by refreshDetail().
    m_popover = new StatusPopover(this);

    connect(m_convert, &QPushButton::clicked, this, &ConvertBar::convertRequested);
    connect(m_stop, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->stop();
    });
    connect(m_status, &StatusButton::clicked, this, [this] {
        // With no detail the click does nothing, so showingDetail is never switched on when there
        // is nothing to show.
        if (m_model && m_model->hasDetail())
            m_model->setShowingDetail(!m_model->showingDetail());
    });
    // Turning showingDetail off when the popover closes by any means keeps the model in step with
    // what is on screen. Otherwise the next status click would only switch off a popover that is
    // already hidden.
    connect(m_popover, &StatusPopover::closed, this, [this] {
        if (m_model)
            m_model->setShowingDetail(false);
    });
    connect(model, &ConversionModel::statusChanged, this, &ConvertBar::refresh);
    connect(model, &ConversionModel::convertingChanged, this, &ConvertBar::refresh);
    connect(model, &ConversionModel::progressChanged, this, &ConvertBar::refresh);
    connect(model, &ConversionModel::itemsChanged, this, &ConvertBar::refresh);
    connect(model, &ConversionModel::scanningChanged, this, &ConvertBar::refresh);
    // A change of showingDetail alone does not alter status, progress or buttons, so only the
    // popover part is redrawn.
    connect(model, &ConversionModel::showingDetailChanged, this, &ConvertBar::refreshDetail);
    // The first pass syncs the bar with the model's state at construction, before any signal
    // arrives.
    refresh();
}

void ConvertBar::refresh()
{
    if (!m_model)
        return;
    m_status->setStatus(m_model->status(), m_model->blocked());

    const bool converting = m_model->converting();
    const bool counting = m_model->showsProgress();
    m_progress->setVisible(counting);
    m_count->setVisible(counting);
    if (counting) {
        // QProgressBar takes int, so the total is capped at INT_MAX. done is capped at total so
        // the bar never passes its maximum: done 7 of total 5 shows 5.
        m_progress->setRange(0, int(std::min<qint64>(m_model->total(), INT_MAX)));
        m_progress->setValue(int(std::min<qint64>(m_model->done(), m_model->total())));
        m_count->setText(m_model->progressText());
    }
    // Exactly one of Convert and Stop is visible at a time. Convert's enabled state is set
    // separately, so it can show but stay disabled.
    m_convert->setVisible(!converting);
    m_stop->setVisible(converting);
    m_convert->setEnabled(m_model->canConvert());
    // Status, item and run changes can change hasDetail, so the popover is brought in step on
    // every refresh as well.
    refreshDetail();
}

void ConvertBar::refreshDetail()
{
    if (!m_model)
        return;
    const bool hasDetail = m_model->hasDetail();
    const bool showing = m_model->showingDetail() && hasDetail;
    m_status->setDetail(hasDetail ? m_model->detail() : QString());
    m_status->setShowingDetail(showing);
    m_popover->setText(m_model->detail());
    // The popover pops only when it is not already up, so repeated refreshes do not reposition it.
    // It also needs the bar itself to be visible, so it never opens from a hidden window.
    if (showing && !m_popover->isVisible() && isVisible())
        m_popover->popUp(m_status);
    else if (!showing && m_popover->isVisible())
        m_popover->hide();
}
