#pragma once

#include <QObject>
#include <QPoint>

#include <functional>

// The batch window's watch on left mouse-downs anywhere in the application: a click that no output chip
// claimed (MultiFileDragClaim) drops the picked chips; a click on a menu bar or in an open menu is no
// such click. Installed as an application-wide event filter
// while the window is shown; it never consumes an event. The check runs from the event loop after the
// click has been delivered, so a chip's own mouse-down has claimed it by then; the several deliveries of
// one press (window, widget, its parents) make one check. Main thread.
class ClickMonitor : public QObject
{
    Q_OBJECT

public:
    // pickedCount reads the number of picked chips; clearPicked empties the picks.
    ClickMonitor(std::function<qsizetype()> pickedCount,
                 std::function<void()> clearPicked,
                 QObject *parent = nullptr);
    ~ClickMonitor() override;

    // Installs the filter once; a second call does nothing.
    void install();
    // Removes the filter; clicks afterwards are not watched.
    void remove();
    bool installed() const { return m_installed; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void check();
    // Whether a delivery of a press lands on a menu bar or inside an open menu.
    static bool inMenu(const QObject *watched, const QPoint &position);

    std::function<qsizetype()> m_pickedCount;
    std::function<void()> m_clearPicked;
    bool m_installed = false;
    bool m_checkPending = false;
    // A delivery of the pending press reached a menu.
    bool m_inMenu = false;
};
