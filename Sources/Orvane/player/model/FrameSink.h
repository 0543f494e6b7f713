#pragma once

#include "FrameViews.h"
#include "Plane.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>

class DisplayClock;
class PlaneLayer;

// Where the player's frames go: the layers of the three plane panels, and the display clock whose every
// tick calls the player clip's tick. One per player clip, kept for its whole life; main thread.
//
// Frames reach the panels only through show() and clear(), which set the layers' contents directly. The
// clock, once started, runs until stopTicking() or detach(), whatever clips come and go.
class FrameSink : public QObject
{
    Q_OBJECT

public:
    explicit FrameSink(QObject *parent = nullptr);
    ~FrameSink() override;

    // Registers the layer showing `plane`, replacing the one registered before; the layer's contents are
    // left as they are. A layer that is destroyed is dropped from the sink by itself.
    void attach(PlaneLayer *layer, Plane plane);

    // Called on every tick of the display clock, on the main thread; none at first.
    void setOnTick(std::function<void()> onTick) { m_onTick = std::move(onTick); }
    bool hasOnTick() const { return bool(m_onTick); }

    // Starts the display clock at the main screen's refresh rate, unless one runs already or there is no
    // main screen; either of those only writes the trace line "sink: no tick source (link=<L>, screen=<S>)".
    void startTicking();
    // Stops and drops the display clock; writes "sink: display link stopped" on every call.
    void stopTicking();
    bool isTicking() const { return m_clock != nullptr; }

    // Shows one frame's planes; an absent image empties its layer (black). Planes without a registered
    // layer are skipped.
    void show(const FrameViews &views);
    // Empties every registered layer.
    void clear();
    // Ends the sink's work when the player window goes away: the clock stops, the tick action goes, the
    // layers empty.
    void detach();

private:
    std::map<Plane, QPointer<PlaneLayer>> m_layers;
    DisplayClock *m_clock = nullptr;
    std::function<void()> m_onTick;
};
