/*
 * Builds the strip's widgets once, then keeps them in step with ConversionModel. Four model
 * signals all lead to refresh(), which re-reads the selection, format, sequential setting and
 * items, and resets every label, tooltip and visibility. Add is forwarded as addRequested();
 * Remove and the switch write straight to the model. The model is held through a QPointer, so the
 * handlers and refresh() do nothing once it has been destroyed.
 */
#include "ListBar.h"
#include "Orvane/batch/model/ConversionModel.h"
#include "Orvane/engine/FrameCount.h"
#include "Orvane/platform/Icons.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace {

// Scales the base font by 12/13; for example, a 13-point base gives 12 points. The note and the
// summary use it.
QFont calloutFont(const QFont &base)
{
    QFont callout = base;
    callout.setPointSizeF(base.pointSizeF() * 12.0 / 13.0);
    return callout;
}

} // namespace

ListBar::ListBar(ConversionModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("listBar"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(14);

    // Add and Remove, joined as one group.
    auto *group = new QHBoxLayout;
    group->setSpacing(2);
    // Each button shows its title beside its symbol and keeps its frame (auto-raise off), so Add
    // and Remove read as one joined pair 2 points apart.
    const auto button = [this](const QString &title, const QString &symbol) {
        auto *b = new QToolButton(this);
        b->setText(title);
        b->setIcon(Icons::named(symbol));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(false);
        return b;
    };
    m_add = button(QStringLiteral("Add"), QStringLiteral("plus"));
    m_add->setObjectName(QStringLiteral("add"));
    m_add->setToolTip(QStringLiteral("Add files to the list"));
    m_remove = button(QStringLiteral("Remove"), QStringLiteral("minus"));
    m_remove->setObjectName(QStringLiteral("remove"));
    group->addWidget(m_add);
    group->addWidget(m_remove);
    row->addLayout(group);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Sunken);
    divider->setFixedHeight(16);
    row->addWidget(divider);

    m_sequential = new QCheckBox(QStringLiteral("Number sequentially"), this);
    m_sequential->setObjectName(QStringLiteral("sequential"));
    row->addWidget(m_sequential);

    // The icon and the note share one container, so refresh() can show or hide them together,
    // always opposite to the switch.
    m_noteBox = new QWidget(this);
    auto *noteRow = new QHBoxLayout(m_noteBox);
    noteRow->setContentsMargins(0, 0, 0, 0);
    noteRow->setSpacing(5);
    auto *info = new QLabel(m_noteBox);
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    info->setPixmap(Icons::tinted(QStringLiteral("info.circle"), secondary, 14, devicePixelRatioF()));
    noteRow->addWidget(info);
    m_note = new QLabel(m_noteBox);
    m_note->setObjectName(QStringLiteral("namingNote"));
    m_note->setFont(calloutFont(font()));
    m_note->setForegroundRole(QPalette::PlaceholderText);
    noteRow->addWidget(m_note);
    row->addWidget(m_noteBox);

    row->addStretch(1);

    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("summary"));
    m_summary->setFont(calloutFont(font()));
    m_summary->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(m_summary);

    connect(m_add, &QToolButton::clicked, this, &ListBar::addRequested);
    connect(m_remove, &QToolButton::clicked, this, [this] {
        if (m_model)
            m_model->removeSelected();
    });
    // Only the user's click writes the setting; the model numbers the rows when it is switched on.
    connect(m_sequential, &QCheckBox::clicked, this, [this](bool on) {
        if (m_model)
            m_model->setSequential(on);
    });
    connect(model, &ConversionModel::formatChanged, this, &ListBar::refresh);
    connect(model, &ConversionModel::sequentialChanged, this, &ListBar::refresh);
    connect(model, &ConversionModel::selectionChanged, this, &ListBar::refresh);
    connect(model, &ConversionModel::itemsChanged, this, &ListBar::refresh);
    // Called once here so the widgets match the model before the first signal arrives.
    refresh();
}

QString ListBar::summary(const QList<Item> &items)
{
    if (items.isEmpty())
        return {};
    // Frames are summed into a 64-bit total. For example, rows of 100 and 250 frames give "2 items
    // · " followed by FrameCount's text for 350.
    qint64 frames = 0;
    for (const Item &item : items)
        frames += item.frames;
    const qsizetype count = items.size();
    return QString::number(count) + (count == 1 ? QStringLiteral(" item") : QStringLiteral(" items"))
           + QStringLiteral(" · ") + FrameCount::text(frames);
}

void ListBar::refresh()
{
    if (!m_model)
        return;
    // The model decides whether the selection can be removed. The tooltip then explains either
    // what Remove does or what the user must do first.
    const bool canRemove = m_model->canRemoveSelection();
    m_remove->setEnabled(canRemove);
    m_remove->setToolTip(canRemove ? QStringLiteral("Remove the selected files from the list")
                                   : QStringLiteral("Select files in the list to remove them"));

    const OutputFormat format = m_model->format();
    const bool numbered = format.offersSequentialNumbering();
    m_sequential->setVisible(numbered);
    // setChecked() does not emit clicked(), so mirroring the model here never writes the setting
    // back.
    m_sequential->setChecked(m_model->sequential());
    m_noteBox->setVisible(!numbered);
    // Shown only when the format offers no numbering. It tells formats that name rows by clip name
    // apart from those that name them after the source.
    m_note->setText(
        format.namesItemsBy() == OutputFormat::Naming::clipName
            ? QStringLiteral("Sony clips are named, not numbered, so there is nothing to sequence.")
            : QStringLiteral("These outputs take their names from the source."));
    const QString counts = summary(m_model->items());
    m_summary->setText(counts);
    // An empty list gives an empty summary, so the label is hidden rather than left blank.
    m_summary->setVisible(!counts.isEmpty());
}
