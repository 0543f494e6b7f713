#pragma once

#include "Orvane/engine/Engine.h"

#include <QString>
#include <QStringList>

// Pictures of the player window for people reviewing it, rendered offscreen with a real engine on the test
// media: a keyed clip with sound paused on a frame ("player-keyed-paused.png"), the same clip playing
// ("player-playing.png"), a picture without key or sound ("player-plain.png"), a DV clip whose pixels are
// shown 16:9 wide ("player-pixel-shape.png") and the picture without key or sound the moment its engine
// was killed ("player-engine-died.png"). Needs a QApplication and runs the event loop until each
// scene is ready; kills the engine child that the player started for the last scene.
namespace PlayerPictures {

// Writes the pictures into `folder` from the test media in `media` (BUG_ANIM.mov, STING0001.tga and
// SHAPE_DV_169.dv), with
// the engine found by `locate` (the usual search when none). Gives the files written; throws
// std::runtime_error saying what could not be shown.
QStringList save(const QString &folder, const QString &media, Engine::Locator locate = {});

} // namespace PlayerPictures
