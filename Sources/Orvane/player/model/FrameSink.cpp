/*
 * Routes rendered frame planes to registered plane layers and drives a tick action from a display
 * clock made on demand; detach() tears both down.
 */
#include "FrameSink.h"

#include "PlaneLayer.h"

#include "Orvane/engine/Trace.h"
#include "Orvane/platform/DisplayClock.h"

namespace {

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

FrameSink::FrameSink(QObject *parent)
    : QObject(parent)
{ }

FrameSink::~FrameSink() = default;

void FrameSink::attach(PlaneLayer *layer, Plane plane)
{
    m_layers[plane] = layer;
}

void FrameSink::startTicking()
{
    // Either refusal only logs, so a second call while ticking leaves the running clock alone.
    if (m_clock || !DisplayClock::hasMainScreen()) {
        Trace::log(QStringLiteral("sink: no tick source (link=%1, screen=%2)")
                       .arg(flag(m_clock != nullptr), flag(DisplayClock::hasMainScreen())));
        return;
    }
    m_clock = new DisplayClock(DisplayClock::mainScreenRate(), this);
    connect(m_clock, &DisplayClock::tick, this, [this] {
        // The action may replace itself or stop the clock: call a copy.
        if (const auto onTick = m_onTick)
            onTick();
    });
    m_clock->start();
    Trace::log(QStringLiteral("sink: display link started"));
}

void FrameSink::stopTicking()
{
    if (m_clock) {
        m_clock->stop();
        // Deleted later: stopTicking may be called from inside a tick.
        m_clock->deleteLater();
        m_clock = nullptr;
    }
    Trace::log(QStringLiteral("sink: display link stopped"));
}

void FrameSink::show(const FrameViews &views)
{
    // Indexed by int(plane), so this array must follow the enum order fill, key, composite.
    const std::optional<QImage> *images[] = {&views.fill, &views.key, &views.composite};
    for (const Plane plane : allPlanes) {
        const auto found = m_layers.find(plane);
        // A destroyed layer turns its QPointer null; its entry stays in the map but is skipped
        // here and in clear().
        if (found != m_layers.end() && found->second)
            found->second->setContents(*images[int(plane)]);
    }
}

void FrameSink::clear()
{
    for (auto &[plane, layer] : m_layers)
        if (layer)
            layer->setContents(std::nullopt);
}

void FrameSink::detach()
{
    // The clock stops first, so no further tick can call the action once it is cleared.
    stopTicking();
    m_onTick = nullptr;
    clear();
}
