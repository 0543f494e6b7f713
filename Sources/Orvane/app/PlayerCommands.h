#pragma once

#include <QUuid>

#include <functional>

// What the player window publishes for the Player menu. Rebuilt whenever the player's state changes
// (every shown frame during playback). Equal only to itself (see RemoveAction). Main thread only.
struct PlayerCommands
{
    QUuid id = QUuid::createUuid();
    bool hasClip = false;
    bool loading = false;
    bool playing = false;
    // The current frame is the first.
    bool atStart = false;
    // The clip has no frames, or the current frame is the last.
    bool atEnd = false;
    bool loop = false;
    bool muted = false;
    bool hasSound = false;
    std::function<void()> play {};
    std::function<void()> pause {};
    std::function<void()> recue {};
    // Moves by the given number of frames: +1 next, -1 previous.
    std::function<void(int frames)> step {};
    std::function<void()> toggleLoop {};
    std::function<void()> toggleMute {};

    // The menu's Recue: a clip is open and not on its first frame already, also while its cache fills
    // (recueing shows frame 0, decoded on demand when it is not cached yet). The transport bar's Recue
    // button has its own rule, in TransportState.
    bool canRecue() const { return hasClip && !atStart; }

    friend bool operator==(const PlayerCommands &a, const PlayerCommands &b) { return a.id == b.id; }
};
