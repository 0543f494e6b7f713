#pragma once

#include "Orvane/engine/Item.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

class ConversionModel;

// The rules of the output chips over a window's model: what a click with modifier keys does to the picks
// (Ctrl toggles one chip, Shift picks a run of chips with outputs, a plain click picks one and empties
// the row selection), which files a drag of a chip carries and the chip's help text. Ctrl stands in for
// the Command key of other desktops. Main thread.
class OutputChips
{
public:
    OutputChips() = delete;

    static void pick(ConversionModel &model, const Item &row, Qt::KeyboardModifiers modifiers);
    // A picked chip among several picks carries every picked output in table order; any other chip only
    // its own output (nothing when the row has none).
    static QList<QUrl> draggedURLs(const ConversionModel &model, const Item &row);
    static QString dragHelp(const ConversionModel &model, const Item &row);
};
