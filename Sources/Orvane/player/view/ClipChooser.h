#pragma once

#include <QCoro/QCoroTask>
#include <QUrl>

#include <optional>

class Engine;

// The player's open panel: the batch window's sequence-aware panel asking for one item ("Open"), a clip
// file, an SWS folder or the first TGA of a sequence, whose later frames it greys out with the help of
// `engine` (a client the caller keeps for this; none greys out nothing). The panel is a window of its own
// that blocks no other window, so the player goes on playing behind it. Gives the chosen item, or none
// when the panel is cancelled. Main thread.
namespace ClipChooser {

QCoro::Task<std::optional<QUrl>> choose(Engine *engine);

} // namespace ClipChooser
