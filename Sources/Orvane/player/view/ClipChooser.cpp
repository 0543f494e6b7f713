#include "ClipChooser.h"
#include "Orvane/batch/view/SequenceAwareOpenPanel.h"

#include <QPointer>

namespace ClipChooser {

QCoro::Task<std::optional<QUrl>> choose()
{
    // Without an engine the panel holds nothing back; without a parent window it stands on its own and
    // blocks no window.
    QPointer<SequenceAwareOpenPanel> panel
        = new SequenceAwareOpenPanel(nullptr, SequenceAwareOpenPanel::singleItem(), nullptr);
    const QList<QUrl> chosen = co_await panel->run();
    if (panel)
        panel->deleteLater();
    if (chosen.isEmpty())
        co_return std::nullopt;
    co_return chosen.first();
}

} // namespace ClipChooser
