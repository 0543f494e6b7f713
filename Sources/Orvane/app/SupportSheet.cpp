/*
 * Builds and runs the support dialog. The constructor lays out the notice, the prompt, the editor,
 * the read-only facts, a hidden failure row and the buttons. present() opens the dialog for the
 * kind Support names and resets that choice when the dialog finishes. Open Email builds the body
 * from written() and the facts through SupportMail and disables itself while the desktop opener is
 * awaited. It then either accepts the dialog or shows the failure row, while the copy buttons put
 * the same body on the clipboard, the failure row's copy adding the address and subject.
 */
#include "SupportSheet.h"

#include "Support.h"
#include "SupportMail.h"

#include "Orvane/platform/DesktopOpener.h"
#include "Orvane/platform/FileManager.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// A font sized in pixels reports no positive point size, so it keeps its size and only takes the
// weight.
QFont scaled(const QFont &base, qreal factor, QFont::Weight weight)
{
    QFont font = base;
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

// Plain text format keeps the address and the kind's texts from being read as rich text markup.
QLabel *makeLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// One frame style shared by the editor and the facts box; palette(mid) follows the current
// palette's colours.
const QString outlined
    = QStringLiteral("QPlainTextEdit { border: 1px solid palette(mid); border-radius: 5px; }");

} // namespace

SupportSheet::SupportSheet(SupportKind kind, SupportDetails details, QWidget *parent)
    : QDialog(parent)
    , m_kind(kind)
    , m_details(std::move(details))
    , m_address(SupportMail::address())
{
    setWindowTitle(m_kind.title());
    // Only the height can change, as when the failure row appears and adjustSize() runs.
    setFixedWidth(520);

    const QFont base = font();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    column->addWidget(makeLabel(m_kind.title(), scaled(base, 1.4, QFont::DemiBold), this));

    QLabel *notice = makeLabel(QStringLiteral("This goes to ") + m_address
                                   + QStringLiteral(". Nothing is sent until you send it: ")
                                   + QStringLiteral("Orvane only opens a draft in your own mail app."),
                               scaled(base, 0.95, QFont::Normal),
                               this);
    // Dimmed like placeholder text so the notice reads as secondary to the prompt.
    notice->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(notice);

    column->addWidget(makeLabel(m_kind.prompt(), scaled(base, 0.95, QFont::Medium), this));

    m_editor = new QPlainTextEdit(this);
    m_editor->setObjectName(QStringLiteral("written"));
    m_editor->setMinimumHeight(110);
    m_editor->setStyleSheet(outlined);
    // A text editor takes a dragged file's name with whatever action the source proposed, a move included,
    // which lets a file manager delete the original.
    m_editor->setAcceptDrops(false);
    m_editor->viewport()->setAcceptDrops(false);
    column->addWidget(m_editor);

    column->addWidget(makeLabel(QStringLiteral("Sent with it"), scaled(base, 0.95, QFont::Medium), this));

    auto *facts = new QPlainTextEdit(m_details.text, this);
    facts->setObjectName(QStringLiteral("facts"));
    // Read-only yet selectable by mouse and keyboard, so parts of the facts can still be copied by
    // hand.
    facts->setReadOnly(true);
    facts->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The fixed font takes 0.85 of the sheet's point size; it keeps its own size when the sheet's
    // font has none, and stays untouched when it has none itself.
    if (mono.pointSizeF() > 0)
        mono.setPointSizeF(base.pointSizeF() > 0 ? base.pointSizeF() * 0.85 : mono.pointSizeF());
    facts->setFont(mono);
    facts->setFixedHeight(130);
    facts->document()->setDocumentMargin(8);
    // The editor wraps lines at its width by default, so a horizontal bar would never be needed.
    facts->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    facts->setStyleSheet(outlined);
    column->addWidget(facts);

    // Said only when the desktop could not hand the draft to a mail application: the sheet then stays
    // open with the typed text, and the details can be copied with the address to send them to.
    m_failure = new QWidget(this);
    m_failure->setObjectName(QStringLiteral("openFailure"));
    auto *failureRow = new QHBoxLayout(m_failure);
    failureRow->setContentsMargins(0, 0, 0, 0);
    QLabel *failureText = makeLabel(QStringLiteral("No mail application opened the draft. Copy the details and "
                                                   "send them to ")
                                        + m_address + QStringLiteral(" from any mail program."),
                                    scaled(base, 0.95, QFont::Normal),
                                    m_failure);
    QPalette warning = failureText->palette();
    warning.setColor(QPalette::WindowText, QColor(0xc0, 0x39, 0x2b));
    failureText->setPalette(warning);
    failureRow->addWidget(failureText, 1);
    auto *copyWithAddress = new QPushButton(QStringLiteral("Copy Details and Address"), m_failure);
    copyWithAddress->setObjectName(QStringLiteral("copyWithAddress"));
    connect(copyWithAddress, &QPushButton::clicked, this, &SupportSheet::copyWithAddress);
    failureRow->addWidget(copyWithAddress);
    // Hidden until handOver fails; a hidden widget takes no space in the column.
    m_failure->hide();
    column->addWidget(m_failure);

    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    // The log button exists only when the details name a log file.
    if (m_details.logURL) {
        auto *showLogButton = new QPushButton(QStringLiteral("Show Log in File Manager"), this);
        showLogButton->setToolTip(
            QStringLiteral("The conversion log usually answers the question on its own"));
        connect(showLogButton, &QPushButton::clicked, this, &SupportSheet::showLog);
        buttons->addWidget(showLogButton);
    }
    auto *copyButton = new QPushButton(QStringLiteral("Copy Details"), this);
    connect(copyButton, &QPushButton::clicked, this, &SupportSheet::copyDetails);
    buttons->addWidget(copyButton);
    buttons->addStretch(1);
    auto *cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancelButton);
    m_openButton = new QPushButton(QStringLiteral("Open Email"), this);
    m_openButton->setStyleSheet(QStringLiteral("QPushButton { font-weight: 600; }"));
    connect(m_openButton, &QPushButton::clicked, this, &SupportSheet::openDraft);
    buttons->addWidget(m_openButton);
    // Return in the text editor must stay a line break: no button is a default button.
    for (auto *button : findChildren<QPushButton *>())
        button->setAutoDefault(false);
    column->addLayout(buttons);
}

// Returns nullptr without building anything when support names no kind. The QPointer lets the
// finished handler skip Support if it was destroyed while the sheet was open; finished fires for
// accept, reject and closing the window alike.
SupportSheet *SupportSheet::present(QWidget *window, Support &support, const SupportDetails &details)
{
    const auto kind = support.sheet();
    if (!kind)
        return nullptr;
    auto *sheet = new SupportSheet(*kind, details, window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // A null window has nothing to be modal to, so the sheet blocks the whole application instead.
    sheet->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    QPointer<Support> guard(&support);
    connect(sheet, &QDialog::finished, sheet, [guard] {
        if (guard)
            guard->setSheet(std::nullopt);
    });
    // open() returns at once, unlike exec(), so the caller's event loop keeps running.
    sheet->open();
    return sheet;
}

QString SupportSheet::written() const
{
    // toPlainText() would turn no-break spaces into plain ones; the mail carries the text as typed, with
    // only the editor's paragraph and line separators made line feeds.
    QString text = m_editor->document()->toRawText();
    // Example: two paragraphs "a" and "b" come out of toRawText with a paragraph separator between
    // them and leave here as "a\nb".
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    return text;
}

QString SupportSheet::fullBody() const
{
    return SupportMail::fullBody(written(), m_details.text);
}

// Starts handOver and drops its task; the coroutine runs on past this return while it awaits the
// opener.
void SupportSheet::openDraft()
{
    handOver();
}

QCoro::Task<> SupportSheet::handOver()
{
    // The body is composed now, so text typed while the opener is awaited is not in this draft.
    const QUrl url = SupportMail::draftURL(m_address, m_kind.subject(), fullBody());
    QPointer<SupportSheet> self(this);
    // Disabled while awaiting so a second press cannot start a second draft.
    m_openButton->setEnabled(false);
    // An invalid URL short-circuits to a failure without asking the desktop.
    const bool opened = url.isValid() && co_await DesktopOpener::open(url);
    // The sheet deletes itself on close, so Cancel during the await can destroy it; then no member
    // may be touched.
    if (!self)
        co_return;
    m_openButton->setEnabled(true);
    if (opened) {
        accept();
        co_return;
    }
    m_failure->show();
    // Grows the fixed-width sheet's height to make room for the failure row.
    adjustSize();
    emit draftFailed();
}

void SupportSheet::copyWithAddress()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // Example: "To: <address>\nSubject: <subject>\n\n" followed by the same body Open Email would
    // send.
    clipboard->setText(QStringLiteral("To: ") + m_address + QStringLiteral("\nSubject: ") + m_kind.subject()
                       + QStringLiteral("\n\n") + fullBody());
}

void SupportSheet::copyDetails()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(fullBody());
}

void SupportSheet::showLog()
{
    // The check keeps a direct call without a log from reading an empty optional.
    if (m_details.logURL)
        FileManager::reveal(m_details.logURL->toLocalFile());
}
