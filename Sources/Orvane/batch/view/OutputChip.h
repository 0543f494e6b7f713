#pragma once

#include <QColor>
#include <QPalette>
#include <QRect>
#include <QSize>
#include <QString>

class QPainter;

// Draws an output chip: the small rounded tag that stands for a written file or folder in the "Saves as"
// column, with its symbol, its name and the engine's detail line. Painted, not a widget, so a table of
// thousands of rows keeps no per-row widget. Main thread.
class OutputChip
{
public:
    struct Look
    {
        QString name; // the output's last path component, "/" appended for a folder
        QString detail; // may be empty
        bool isFolder = false;
        bool picked = false;
    };

    // The chip's size for its texts (30 points high at most, as wide as its texts need).
    static QSize sizeFor(const Look &look, const QFont &font);
    // Paints the chip at the leading edge of `cell`, vertically centred, no wider than the cell; gives
    // the rectangle it took (the part of the cell that presses and drags act on).
    static QRect paint(QPainter *painter, const QRect &cell, const Look &look, const QPalette &palette);
    // Where paint() would put the chip.
    static QRect placement(const QRect &cell, const Look &look, const QFont &font);

    // The chip's text and background colours in the palette's appearance (dark or light).
    static QColor textColour(const QPalette &palette);
    static QColor backgroundColour(const QPalette &palette);
    static bool isDark(const QPalette &palette);
};
