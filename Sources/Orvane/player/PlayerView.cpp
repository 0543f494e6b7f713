/*
 * Shows a centred, selectable placeholder notice and rewrites it with the local path of each clip
 * the inbox delivers.
 */
#include "PlayerView.h"
#include "Orvane/app/PlayerInbox.h"

#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

PlayerView::PlayerView(PlayerInbox &inbox, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    m_notice = new QLabel(QStringLiteral("The clip player is not part of this build yet."), this);
    m_notice->setAlignment(Qt::AlignCenter);
    m_notice->setForegroundRole(QPalette::PlaceholderText);
    m_notice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_notice);
    // Each delivery replaces the whole text, so only the latest clip is named; a URL that is not a
    // local file gives an empty path.
    inbox.deliverTo(this, [this](const QUrl &clip) {
        m_notice->setText(QStringLiteral("The clip player is not part of this build yet.\nAsked to open: %1")
                              .arg(clip.toLocalFile()));
    });
}
