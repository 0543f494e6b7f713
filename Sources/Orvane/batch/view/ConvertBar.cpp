#include "ConvertBar.h"
#include "Orvane/batch/model/ConversionModel.h"
#include "Orvane/platform/Icons.h"
#include "StatusPopover.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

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
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    stack->addLayout(row);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_status->setMinimumWidth(80);
    row->addWidget(m_status, 1);

    m_disclosure = new QToolButton(this);
    m_disclosure->setObjectName(QStringLiteral("detailDisclosure"));
    m_disclosure->setAutoRaise(true);
    m_disclosure->setCheckable(true);
    m_disclosure->setToolTip(QStringLiteral("Show the whole message"));
    row->addWidget(m_disclosure);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(160);
    m_progress->setMaximumHeight(10);
    row->addWidget(m_progress);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("progressCount"));
    m_count->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(m_count);

    m_convert = new QPushButton(QStringLiteral("Convert"), this);
    m_convert->setObjectName(QStringLiteral("convert"));
    m_convert->setDefault(true);
    m_convert->setMinimumWidth(96);
    row->addWidget(m_convert);
    m_stop = new QPushButton(QStringLiteral("Stop"), this);
    m_stop->setObjectName(QStringLiteral("stop"));
    m_stop->setMinimumWidth(96);
    row->addWidget(m_stop);

    m_popover = new StatusPopover(this);

    connect(m_convert, &QPushButton::clicked, this, &ConvertBar::convertRequested);
    connect(m_stop, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->stop();
    });
    connect(m_disclosure, &QToolButton::clicked, this, [this](bool on) {
        if (m_model)
            m_model->setShowingDetail(on);
    });
    connect(m_popover, &StatusPopover::closed, this, [this] {
        if (m_model)
            m_model->setShowingDetail(false);
    });
    connect(model, &ConversionModel::statusChanged, this, &ConvertBar::refresh);
    connect(model, &ConversionModel::convertingChanged, this, &ConvertBar::refresh);
    connect(model, &ConversionModel::progressChanged, this, &ConvertBar::refresh);
    connect(model, &ConversionModel::itemsChanged, this, &ConvertBar::refresh);
    connect(model, &ConversionModel::scanningChanged, this, &ConvertBar::refresh);
    connect(model, &ConversionModel::showingDetailChanged, this, &ConvertBar::refreshDetail);
    refresh();
}

void ConvertBar::refresh()
{
    if (!m_model)
        return;
    m_statusText = m_model->status();
    m_status->setText(
        m_status->fontMetrics().elidedText(m_statusText, Qt::ElideRight, std::max(80, m_status->width())));
    m_status->setToolTip(m_statusText);
    m_disclosure->setVisible(m_model->hasDetail());

    const bool converting = m_model->converting();
    const bool counting = converting && m_model->total() > 0;
    m_progress->setVisible(counting);
    m_count->setVisible(counting);
    if (counting) {
        m_progress->setRange(0, int(std::min<qint64>(m_model->total(), INT_MAX)));
        m_progress->setValue(int(std::min<qint64>(m_model->done(), m_model->total())));
        m_count->setText(QString::number(m_model->done()) + QStringLiteral(" of ")
                         + QString::number(m_model->total()));
    }
    m_convert->setVisible(!converting);
    m_stop->setVisible(converting);
    m_convert->setEnabled(m_model->canConvert());
    refreshDetail();
}

void ConvertBar::refreshDetail()
{
    if (!m_model)
        return;
    const bool showing = m_model->showingDetail() && m_model->hasDetail();
    m_disclosure->setChecked(showing);
    m_disclosure->setIcon(
        Icons::named(showing ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right")));
    m_popover->setText(m_model->detail());
    if (showing && !m_popover->isVisible() && isVisible())
        m_popover->popUp(m_disclosure);
    else if (!showing && m_popover->isVisible())
        m_popover->hide();
}

void ConvertBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    refresh();
}
