#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

// The player window's text styles and colours, scaled from the application's font so they follow the
// desktop's size setting: callout a little smaller than body text, caption smaller again. Main thread.
namespace PlayerStyle {

QFont callout();
QFont caption(QFont::Weight weight = QFont::Normal);
// Callout in the fixed-pitch family: the timecode.
QFont calloutMonospaced();
// The secondary text colour over the window's own background.
QColor secondary(const QPalette &palette);
// The secondary text colour over the black picture panes.
QColor secondaryOnBlack();
// The thin lines between and around the panes.
QColor separator(const QPalette &palette);

} // namespace PlayerStyle
