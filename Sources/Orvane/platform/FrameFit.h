#pragma once

#include <QObject>
#include <QTimer>

class QWidget;

// Keeps a new window inside its screen's available area once the desktop has framed it. The frame a
// window manager adds is known only after the window is shown, and may be taller than the estimate the
// window was placed with; each move or resize of the window in its first moments on screen fits it
// again with the frame it really has (WindowPlacement::refitted). Ends itself, and is deleted, once a
// real frame has been seen or a few seconds after the window was shown, so that later moves the user
// makes are left alone. A child of the window, on the main thread.
class FrameFit : public QObject
{
    Q_OBJECT

public:
    // Watches `window`, a top-level widget that is not shown yet.
    explicit FrameFit(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fit();
    void finish();

    QWidget *m_window;
    QTimer m_deadline;
    // Fittings made: a desktop that keeps putting the window back is not argued with for long.
    int m_fits = 0;
};
