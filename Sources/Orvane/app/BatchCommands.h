#pragma once

#include "Orvane/engine/OutputFormat.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <tuple>

// What the batch window publishes for the File and Convert menus: its flags, its current choices and
// the actions over its live state (an action reached through an older record still acts on the window as
// it is now). Equal only to itself (see RemoveAction); saysSameAs() compares what two records say. Built
// with designated initialisers in field order; the identifier is never passed in. Main thread only.
struct BatchCommands
{
    QUuid id = QUuid::createUuid();
    bool hasItems = false;
    bool hasSelection = false;
    bool converting = false;
    // Rows listed, not blocked, not scanning and not converting.
    bool canConvert = false;
    std::function<void()> convert {};
    std::function<void()> stop {};
    std::function<void()> openFiles {};
    std::function<void()> revealDestination {};
    // Asks for confirmation before anything is moved to the trash.
    std::function<void()> clearDestination {};
    bool canClearDestination = false;
    std::function<void()> playSelected {};
    bool canPlaySelected = false;
    QList<OutputFormat> formats {};
    OutputFormat format = OutputFormat::kahunaSWS;
    std::function<void(OutputFormat)> setFormat {};
    QStringList standards {};
    QString standard {};
    std::function<void(const QString &)> setStandard {};
    bool interlacedStandard = false;
    bool tgaInterlaced = false;
    QString fieldOrder {};
    std::function<void(const QString &)> setFieldOrder {};
    bool includeAudio = false;
    bool ignoreKey = false;
    bool autoPlay = false;
    bool loopPlay = false;
    bool sequential = false;
    // Flips "includeAudio", "ignoreKey", "autoPlay", "loopPlay" or "sequential"; any other key is ignored.
    std::function<void(const QString &key)> toggle {};

    // Whether the two records give the menus the same flags and choices (their identifiers and actions
    // aside), so that the later one need not be published. A field added above is compared here too.
    bool saysSameAs(const BatchCommands &other) const
    {
        const auto said = [](const BatchCommands &r) {
            return std::tie(r.hasItems,
                            r.hasSelection,
                            r.converting,
                            r.canConvert,
                            r.canClearDestination,
                            r.canPlaySelected,
                            r.formats,
                            r.format,
                            r.standards,
                            r.standard,
                            r.interlacedStandard,
                            r.tgaInterlaced,
                            r.fieldOrder,
                            r.includeAudio,
                            r.ignoreKey,
                            r.autoPlay,
                            r.loopPlay,
                            r.sequential);
        };
        return said(*this) == said(other);
    }

    friend bool operator==(const BatchCommands &a, const BatchCommands &b) { return a.id == b.id; }
};
