/*
 * Builds the engine-check view: a header with a default button, then a stack of three pages (not
 * asked, failure, answer), one of which render() shows, chosen from m_error and m_probe. run() is
 * the only writer of that state. It marks the view busy, awaits the engine's probe, stores either
 * the answer or the described failure while clearing the other, and renders again. The answer page
 * is a grid of six fixed label cells filled from rows(). showEvent starts a probe on every show
 * the program itself requests.
 */
#include "ContentView.h"
#include "Orvane/engine/ErrorText.h"
#include "Orvane/engine/DecodeError.h"
#include "Orvane/engine/EngineError.h"
#include "Orvane/engine/PlatformError.h"
#include "Orvane/platform/Icons.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Indices follow the order the pages are added to the stack below; reordering either side breaks
// render().
enum Page { pageNotAsked, pageFailed, pageAnswer };

// Plain-text label in the palette's placeholder colour, used for the muted texts: the not-asked
// note, the grid's labels and the engine file caption.
QLabel *secondaryLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    return label;
}

} // namespace

ContentView::ContentView(Engine::Locator locate, QWidget *parent)
    : QWidget(parent)
    , m_engine(locate ? new Engine(std::move(locate), this) : new Engine(this))
{
    setMinimumSize(520, 300);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto *header = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("Engine check"), this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    header->addWidget(title);
    header->addStretch();
    m_ask = new QPushButton(QStringLiteral("Ask the engine"), this);
    // A default button only reacts to Return inside dialogs, hence the explicit shortcuts below.
    m_ask->setDefault(true);
    connect(m_ask, &QPushButton::clicked, this, [this] { run(); });
    header->addWidget(m_ask);
    column->addLayout(header);

    // Return presses the button; a disabled button ignores it.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        // One shortcut per key: Return on the main keyboard and Enter on the keypad.
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        connect(shortcut, &QShortcut::activated, m_ask, [this] {
            if (m_ask->isEnabled())
                m_ask->click();
        });
    }

    m_result = new QStackedWidget(this);
    // The pages share the height of the tallest one; each keeps its content at the top.
    QLabel *notAsked = secondaryLabel(QStringLiteral("Not asked yet."), m_result);
    notAsked->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_result->addWidget(notAsked);

    // Failure page: icon and wrapped text side by side, held at the top by the stretch beneath
    // them.
    auto *failure = new QWidget(m_result);
    auto *failureColumn = new QVBoxLayout(failure);
    failureColumn->setContentsMargins(0, 0, 0, 0);
    auto *failureRow = new QHBoxLayout;
    failureColumn->addLayout(failureRow);
    failureColumn->addStretch(1);
    m_errorIcon = new QLabel(failure);
    m_errorIcon->setPixmap(Icons::named(QStringLiteral("xmark.octagon.fill")).pixmap(16, 16));
    m_errorText = new QLabel(failure);
    // The engine's and the system's texts are shown as they are, never read as markup.
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorText->setWordWrap(true);
    m_errorText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_errorText->setStyleSheet(QStringLiteral("color: #d70015;"));
    failureRow->addWidget(m_errorIcon, 0, Qt::AlignTop);
    failureRow->addWidget(m_errorText, 1);
    m_result->addWidget(failure);

    auto *answer = new QWidget(m_result);
    auto *answerColumn = new QVBoxLayout(answer);
    answerColumn->setContentsMargins(0, 0, 0, 0);
    answerColumn->setSpacing(14);
    m_grid = new QGridLayout;
    m_grid->setHorizontalSpacing(14);
    m_grid->setVerticalSpacing(6);
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Six rows, matching the six pairs rows() returns; render() finds the cells by grid position,
    // so both counts must agree.
    for (int row = 0; row < 6; ++row) {
        QLabel *label = secondaryLabel(QString(), answer);
        label->setFont(mono);
        auto *value = new QLabel(answer);
        value->setTextFormat(Qt::PlainText);
        value->setFont(mono);
        // A long value (the standards, the interpreter's text) wraps instead of running past the edge.
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Both cells start at the row's top and share one font, so a wrapped value's first line stays on
        // its label's baseline.
        m_grid->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignTop);
        // No horizontal alignment: the value takes the column's full width, so that wrapping uses it.
        m_grid->addWidget(value, row, 1, Qt::AlignTop);
    }
    // The value column takes all spare width, while the label column stays as wide as its longest
    // label.
    m_grid->setColumnStretch(1, 1);
    answerColumn->addLayout(m_grid);
    m_engineFile = secondaryLabel(QString(), answer);
    QFont caption = m_engineFile->font();
    // Caption at 85% of the label's default size, e.g. 13 pt becomes 11.05 pt.
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_engineFile->setFont(caption);
    m_engineFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    answerColumn->addWidget(m_engineFile);
    answerColumn->addStretch(1);
    m_result->addWidget(answer);

    column->addWidget(m_result);
    column->addStretch(1);
    // With no state set yet, this first render shows the not-asked page and an enabled button.
    render();
}

QList<std::pair<QString, QString>> ContentView::rows(const ProbeResult &probe)
{
    // Order here is display order. For example, a probe listing twelve conversion functions shows
    // "12 reachable", and one with ffmpegOk false shows "MISSING — " followed by its ffmpeg text.
    return {
        {QStringLiteral("Engine"), QStringLiteral("orvane.py ") + probe.engineVersion},
        {QStringLiteral("Built a header"), QString::number(probe.swsHeaderBytes) + QStringLiteral(" bytes")},
        {QStringLiteral("Standards"), probe.videoStandards.join(QStringLiteral(", "))},
        {QStringLiteral("Conversions"),
         QString::number(probe.conversionFunctions.size()) + QStringLiteral(" reachable")},
        {QStringLiteral("Python"), probe.python},
        {QStringLiteral("ffmpeg"),
         probe.ffmpegOk ? QStringLiteral("found") : QStringLiteral("MISSING — ") + probe.ffmpeg},
    };
}

QString ContentView::describe(std::exception_ptr failure)
{
    // Delegates wholly to ErrorText::describe.
    return ErrorText::describe(failure);
}

void ContentView::showEvent(QShowEvent *event)
{
    // Shows coming from the window system (restoring from minimised) are spontaneous; every show
    // the program requests, including the first, starts a probe.
    QWidget::showEvent(event);
    // A window coming back from being minimised is not a new appearance.
    if (!event->spontaneous())
        run();
}

QCoro::Task<> ContentView::run()
{
    // The view can be destroyed while the probe is awaited (its window closing), so this guard is
    // checked after resuming, before any member is touched.
    QPointer<ContentView> self(this);
    m_busy = true;
    // Rendering before the await disables the button and reads "Asking…" for the whole request,
    // which blocks a second run through the button or its keys.
    render();
    std::exception_ptr failure;
    std::optional<ProbeResult> answer;
    // Any exception from the probe is caught and kept rather than rethrown; this is how run()
    // never fails outward.
    try {
        answer = co_await m_engine->probe();
    } catch (...) {
        failure = std::current_exception();
    }
    // A destroyed view stores nothing and emits no answered().
    if (!self)
        co_return;
    // After a request exactly one of m_probe and m_error is set, so render() picks the page from
    // whichever holds a value.
    if (answer) {
        m_probe = std::move(answer);
        m_error.reset();
    } else {
        m_error = describe(failure);
        m_probe.reset();
    }
    m_busy = false;
    render();
    // Emitted after render(), so a listener finds the new outcome already on screen.
    emit answered();
}

void ContentView::render()
{
    // Only the button follows m_busy; the page keeps the last outcome while a new request runs, so
    // asking again does not blank the previous answer.
    m_ask->setText(m_busy ? QStringLiteral("Asking…") : QStringLiteral("Ask the engine"));
    m_ask->setEnabled(!m_busy);
    if (m_error) {
        m_errorText->setText(*m_error);
        m_result->setCurrentIndex(pageFailed);
    } else if (m_probe) {
        const auto values = rows(*m_probe);
        for (int row = 0; row < values.size(); ++row) {
            // Cells are reached by position and cast back to the QLabels created in the
            // constructor; only the first values.size() rows are written.
            static_cast<QLabel *>(m_grid->itemAtPosition(row, 0)->widget())->setText(values.at(row).first);
            static_cast<QLabel *>(m_grid->itemAtPosition(row, 1)->widget())->setText(values.at(row).second);
        }
        m_engineFile->setText(m_probe->engineFile);
        m_result->setCurrentIndex(pageAnswer);
    } else {
        m_result->setCurrentIndex(pageNotAsked);
    }
}
