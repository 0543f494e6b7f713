#include "ClipChooser.h"
#include "Orvane/batch/view/SequenceAwareOpenPanel.h"
#include "Orvane/engine/Engine.h"

#include <QPointer>

namespace ClipChooser {

QCoro::Task<std::optional<QUrl>> choose(Engine *engine)
{
    // Without a parent window the panel stands on its own and blocks no window.
    QPointer<SequenceAwareOpenPanel> panel
        = new SequenceAwareOpenPanel(engine, SequenceAwareOpenPanel::singleItem(), nullptr);
    const QList<QUrl> chosen = co_await panel->run();
    if (panel)
        panel->deleteLater();
    if (chosen.isEmpty())
        co_return std::nullopt;
    co_return chosen.first();
}

} // namespace ClipChooser
