#pragma once

#include <QCoro/QCoroTask>
#include <QUrl>

#include <optional>

// The player's open panel: one item ("Open"), a clip file, an SWS folder or the first TGA of a sequence.
// Any file may be chosen: nothing is greyed out, so the panel needs no engine and starts none. It is a
// window of its own that blocks no other window, so the player goes on playing behind it. Gives the chosen
// item, or none when the panel is cancelled. Main thread.
namespace ClipChooser {

QCoro::Task<std::optional<QUrl>> choose();

} // namespace ClipChooser
