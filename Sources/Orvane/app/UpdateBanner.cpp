/*
 * Shows a newer release above the window's content and follows the Updater: each availableChanged
 * or dismissedChanged signal reruns refresh(), which hides the banner or fills in the headline,
 * summary and download link. The full summary is kept in m_summaryText and cut to two lines by
 * twoLines() at the label's current width. The event filter cuts it again on each resize of the
 * label. Later only tells the updater it is dismissed; the resulting signal hides the banner.
 */
#include "UpdateBanner.h"

#include "Orvane/platform/Icons.h"
#include "Updater.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTextLayout>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// text laid out at width, cut to two lines with "…" at the end of the second when it runs longer.
QString twoLines(const QString &text, const QFont &font, int width)
{
    // With no width there is nothing to measure, so the text goes through whole.
    if (width <= 0)
        return text;
    // A line feed in the summary starts a new line in the label, so the layout must break there too.
    QString laidOut = text;
    // One character replaces one, so positions in the layout remain positions in text.
    laidOut.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(laidOut, font);
    layout.beginLayout();
    QList<QTextLine> lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines.append(line);
        // A third line already proves the text runs past two; laying out more would not change the
        // cut.
        if (lines.size() > 2)
            break;
    }
    layout.endLayout();
    if (lines.size() <= 2)
        return text;
    const QTextLine second = lines.at(1);
    // Example: for a text wrapping into four lines, head keeps the first line exactly as wrapped,
    // and rest joins the other three with simplified(), which turns line feeds and runs of spaces
    // into single spaces, before being elided to one line ending in "…".
    const QString head = text.left(second.textStart());
    const QString rest = text.mid(second.textStart()).simplified();
    return head + QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
}

} // namespace

UpdateBanner::UpdateBanner(Updater *updater, QWidget *parent)
    : QWidget(parent)
    , m_updater(updater)
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::AlternateBase);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *row = new QHBoxLayout();
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(12);

    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("symbol"));
    // Tinted once, with the palette colour and pixel ratio the banner has when it is built.
    icon->setPixmap(Icons::tinted(QStringLiteral("arrow.down.circle.fill"),
                                  palette().color(QPalette::Highlight),
                                  22,
                                  devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout();
    column->setSpacing(1);
    m_headline = new QLabel(this);
    m_headline->setObjectName(QStringLiteral("headline"));
    m_headline->setTextFormat(Qt::PlainText);
    QFont headlineFont = font();
    headlineFont.setWeight(QFont::Medium);
    m_headline->setFont(headlineFont);
    column->addWidget(m_headline);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("summary"));
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setWordWrap(true);
    m_summary->setForegroundRole(QPalette::PlaceholderText);
    QFont captionFont = font();
    if (captionFont.pointSizeF() > 0)
        captionFont.setPointSizeF(captionFont.pointSizeF() * 0.85);
    m_summary->setFont(captionFont);
    // Ignored horizontally so a long summary never asks for width and cannot widen the banner; the
    // row sets the width and twoLines fits the text to it.
    m_summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Resizes of the summary reach eventFilter, which cuts the text again for the new width.
    m_summary->installEventFilter(this);
    column->addWidget(m_summary);
    row->addLayout(column, 1);

    m_download = new QPushButton(QStringLiteral("Download\u2026"), this);
    m_download->setObjectName(QStringLiteral("download"));
    QFont strong = m_download->font();
    strong.setWeight(QFont::DemiBold);
    m_download->setFont(strong);
    row->addWidget(m_download, 0, Qt::AlignVCenter);
    m_later = new QPushButton(QStringLiteral("Later"), this);
    m_later->setObjectName(QStringLiteral("later"));
    row->addWidget(m_later, 0, Qt::AlignVCenter);
    outer->addLayout(row);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    outer->addWidget(divider);

    connect(m_download, &QPushButton::clicked, this, [this] {
        // m_link is an empty URL when refresh found no usable link, and then nothing is opened.
        if (m_link.isValid())
            QDesktopServices::openUrl(m_link);
    });
    // Later does not hide the banner directly: dismissedChanged reruns refresh, which does.
    connect(m_later, &QPushButton::clicked, this, [this] { m_updater->setDismissed(true); });
    connect(m_updater, &Updater::availableChanged, this, &UpdateBanner::refresh);
    connect(m_updater, &Updater::dismissedChanged, this, &UpdateBanner::refresh);
    // Matches the updater's state from the start, hiding the banner when nothing is available.
    refresh();
}

std::optional<QUrl> UpdateBanner::downloadLink(const std::optional<QString> &releaseLink)
{
    if (!releaseLink || releaseLink->isEmpty())
        return std::nullopt;
    // StrictMode marks text with characters not allowed in a URL as invalid instead of correcting
    // it.
    const QUrl url(*releaseLink, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

void UpdateBanner::refresh()
{
    const auto manifest = m_updater->available();
    // A later manual check that finds a newer version clears dismissed, and the banner shows
    // again.
    if (!manifest || m_updater->dismissed()) {
        setVisible(false);
        return;
    }
    m_headline->setText(QStringLiteral("Orvane ") + manifest->version + QStringLiteral(" is available"));
    m_summaryText = manifest->summary.value_or(QString());
    // An empty summary string still shows an empty label; only an absent key hides it.
    m_summary->setVisible(manifest->summary.has_value());
    const auto link = downloadLink(manifest->releaseLink());
    m_link = link.value_or(QUrl());
    m_download->setVisible(link.has_value());
    // If the label's width is not final yet, the next resize lays the summary out again.
    layoutSummary();
    setVisible(true);
}

void UpdateBanner::layoutSummary()
{
    m_summary->setText(twoLines(m_summaryText, m_summary->font(), m_summary->width()));
}

bool UpdateBanner::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_summary && event->type() == QEvent::Resize)
        layoutSummary();
    // The base result lets the resize still reach the label itself.
    return QWidget::eventFilter(watched, event);
}
