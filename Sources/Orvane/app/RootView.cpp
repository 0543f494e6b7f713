/*
 * Wraps one ConversionView in a vertical layout with no margins. It passes the app-wide objects on
 * by reference, so they must outlive the view.
 */
#include "RootView.h"
#include "Orvane/batch/view/ConversionView.h"

#include <QVBoxLayout>

RootView::RootView(
    PlayerInbox &inbox, Updater &updater, Support &support, ShellActions &shell, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ConversionView(inbox, updater, support, shell, this));
}
