#pragma once

#include <QJsonObject>

#include <memory>

// The player side of one engine process: at most one open clip, its frame-buffer file and sound file.
// The frame buffer holds each picture as it is shown: a clip whose pixels are not square
// (SourceInfo::pixelShape) is resampled across into square pixels at its own number of lines (its
// fields stay apart), so `width` is the shown width and the application shows the buffer as it is.
// All four calls come from the one serial player worker, in the order the requests arrived.
// Each returns the reply's result or throws CommandError.
class PlayerService
{
public:
    PlayerService();
    ~PlayerService();

    QJsonObject open(const QJsonObject &args); // "player_open": path, slots
    QJsonObject frame(const QJsonObject &args); // "player_frame": index, slot
    QJsonObject audio(const QJsonObject &args); // "player_audio"
    QJsonObject close(const QJsonObject &args); // "player_close": always succeeds

private:
    bool closeClip(); // true when a clip was open

    struct State;
    std::unique_ptr<State> m_state;
};
