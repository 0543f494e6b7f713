#pragma once

#include "Orvane/engine/Arg.h"
#include "Orvane/engine/ConvertResult.h"
#include "Orvane/engine/Item.h"

#include <QList>
#include <QString>

#include <optional>

// The "convert" request of one run: every row with its typed text and the run's settings, sent as the
// job's 15 keys whatever the format uses, and the message the run's reply closes with. Plain value,
// any thread.
struct ConvertJob
{
    QList<ArgTextMap> rows;
    QString dest;
    QString format; // display name
    QString standard;
    bool ignoreKey = false;
    bool includeAudio = true;
    bool autoPlay = false;
    bool loopPlay = false;
    bool tgaInterlaced = false;
    QString mode; // empty for a format without a naming mode
    QString inputType;
    QString movFPS;
    QString fieldOrder;

    // One row of "items": "id", "kind", "path", "name" and "number" (the typed text, unchanged).
    static ArgTextMap row(const Item &item, const QString &number);
    // The request's arguments; "files" is always an empty object and "split" always true.
    ArgMap args() const;

    // What the reply makes of the window: an unsupported output is a problem; otherwise the last log
    // becomes "Stopped. <c> written.", "<c> written, <f> failed." or "Done. <c> written to <folder>.".
    struct Closing
    {
        std::optional<QString> problem;
        std::optional<QString> lastLog;
    };
    static Closing closing(const ConvertResult &result, const QString &folderName);
    // The closing line of a run that ended without its reply (its engine stopped, the request failed):
    // "Stopped: <failure> <w> written, <n> not converted.", or "… <w> written, <f> failed, <n> not
    // converted." when rows failed for reasons of their own, the failure reduced to one line that ends
    // as a sentence.
    static QString cutShort(const QString &failure, qint64 written, qint64 failed, qint64 notConverted);
};
