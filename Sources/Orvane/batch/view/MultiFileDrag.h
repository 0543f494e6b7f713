#pragma once

#include <QList>
#include <QPoint>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

// Turns the presses on one drag source (an output chip) into a click with its modifier keys, a double
// click, or, as soon as the pointer moves with the button down, a drag of a whole list of files offered
// for copying only. The view that paints the sources feeds it its mouse events; each press also claims
// the mouse-down for the window's click monitor. Main thread.
class MultiFileDrag
{
public:
    std::function<QList<QUrl>()> urls;
    std::function<void(Qt::KeyboardModifiers)> click;
    std::function<void()> doubleClick;

    // A press at `position` (window coordinates); `clicks` is 2 for the second press of a double click.
    void press(QPoint position, int clicks);
    // Reports a click (fewer than 2 clicks) or a double click when the pointer moved less than 4 points.
    void release(QPoint position, Qt::KeyboardModifiers modifiers);
    // The first movement with the button down: the press can no longer end as a click, and a drag of the
    // files that still exist starts from `source` (none when no file exists any more). Blocks in the
    // platform's drag loop until the drop.
    void drag(QWidget *source);

    bool pressed() const { return m_pressedAt.has_value(); }

    // The entries of `urls` whose file or folder exists, in order.
    static QList<QUrl> existing(const QList<QUrl> &urls);

private:
    std::optional<QPoint> m_pressedAt;
    int m_clicks = 0;
};
