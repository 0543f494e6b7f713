#include "ConversionView.h"

#include <QLabel>
#include <QVBoxLayout>

ConversionView::ConversionView(PlayerInbox &inbox, Updater *updater, Support *support, QWidget *parent)
    : QWidget(parent)
    , m_inbox(inbox)
    , m_updater(updater)
    , m_support(support)
{
    setMinimumSize(940, 720);
    auto *layout = new QVBoxLayout(this);
    auto *notice
        = new QLabel(QStringLiteral("The batch conversion list is not part of this build yet."), this);
    notice->setAlignment(Qt::AlignCenter);
    notice->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(notice);
}
