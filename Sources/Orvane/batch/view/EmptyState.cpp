/*
 * Builds the list column's no-rows content: a centered column holding a tinted drop symbol, the
 * prompt, the accepted kinds and a red problem label, all inside a frameless scroll area. The only
 * live part is the problem label. refresh() reruns on the model's problemChanged, shows the
 * problem text when the model has one, and hides the label when it has none.
 */
#include "EmptyState.h"
#include "Orvane/batch/model/ConversionModel.h"
#include "Orvane/platform/Icons.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

EmptyState::EmptyState(ConversionModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("emptyState"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    // A problem that lists many refused files can be taller than the list: the content then scrolls
    // instead of being cut.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // widgetResizable makes the content take the viewport's width, so word wrap applies. With the
    // horizontal bar off, long lines wrap and only vertical scrolling remains.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport and content stay transparent, so this widget's Base background shows through.
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setSpacing(14);
    // This stretch and the one at the end split spare height equally, so the column sits
    // vertically centered whenever it fits.
    column->addStretch(1);

    QColor tertiary = palette().color(QPalette::Text);
    // The text colour at 30% opacity is computed once here, from the palette at construction.
    tertiary.setAlphaF(0.3);
    auto *symbol = new QLabel(content);
    symbol->setPixmap(
        Icons::tinted(QStringLiteral("square.and.arrow.down"), tertiary, 46, devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    column->addWidget(symbol);

    auto *prompt = new QLabel(QStringLiteral("Drop clips or folders here"), content);
    prompt->setObjectName(QStringLiteral("prompt"));
    QFont title = prompt->font();
    // The title is scaled relative to the base font: a 13-point base gives 15 points.
    title.setPointSizeF(title.pointSizeF() * 15.0 / 13.0);
    title.setWeight(QFont::DemiBold);
    prompt->setFont(title);
    prompt->setAlignment(Qt::AlignCenter);
    column->addWidget(prompt);

    auto *kinds = new QLabel(QStringLiteral("MOV, SWS, TGA, EIF, PNG and JPEG"), content);
    kinds->setObjectName(QStringLiteral("kinds"));
    QFont callout = kinds->font();
    callout.setPointSizeF(callout.pointSizeF() * 12.0 / 13.0);
    kinds->setFont(callout);
    kinds->setForegroundRole(QPalette::PlaceholderText);
    kinds->setAlignment(Qt::AlignCenter);
    column->addWidget(kinds);

    m_problem = new QLabel(content);
    m_problem->setObjectName(QStringLiteral("problem"));
    // PlainText makes file names show literally, even when they contain characters that would
    // otherwise be read as markup.
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setFont(callout);
    m_problem->setWordWrap(true);
    m_problem->setAlignment(Qt::AlignCenter);
    // Selectable text lets the user copy a refused file's path out of the message.
    m_problem->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_problem->setContentsMargins(24, 6, 24, 0);
    QPalette red = m_problem->palette();
    // Selectable text is drawn in the Text role, plain text in WindowText.
    red.setColor(QPalette::WindowText, QColor(0xd1, 0x33, 0x2e));
    red.setColor(QPalette::Text, QColor(0xd1, 0x33, 0x2e));
    m_problem->setPalette(red);
    column->addWidget(m_problem);
    column->addStretch(1);

    connect(model, &ConversionModel::problemChanged, this, &EmptyState::refresh);
    refresh();
}

void EmptyState::refresh()
{
    // With the model gone or no problem set, the label gets empty text and is hidden.
    const auto problem = m_model ? m_model->problem() : std::nullopt;
    m_problem->setText(problem.value_or(QString()));
    m_problem->setVisible(problem.has_value());
}
