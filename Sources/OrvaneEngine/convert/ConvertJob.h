#pragma once

#include "Orvane/engine/OutputFormat.h"
#include "Orvane/engine/VideoStandard.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One row of a convert job, as the batch window sends it (all texts, unchanged).
struct ConvertRow
{
    QString id;
    QString kind; // "sws", "eif", "clip", "still", "sequence"
    QString path;
    QString name;
    QString number;
};

// The whole "convert" job, read and checked once before the run starts. Plain value type.
struct ConvertJob
{
    QList<ConvertRow> rows;
    QString dest;
    OutputFormat format = OutputFormat::kahunaSWS;
    std::optional<VideoStandard> standard; // absent only for QuickTime MOV output
    bool ignoreKey = false;
    bool includeAudio = false;
    bool autoPlay = false;
    bool loopPlay = false;
    bool tgaInterlaced = false;
    QString mode;
    QString inputType;
    QString movFPS;
    QString fieldOrder;
    int movRateNum = 25;
    int movRateDen = 1;

    // Throws CommandError for a job that cannot start: bad arguments, unknown format or standard, or a
    // batch that mixes reading from a desk with writing to one.
    static ConvertJob fromArgs(const QJsonObject &args);

    // "TFF"/"BFF" as written in the job; anything else reads as top field first.
    bool bottomFieldFirst() const { return fieldOrder == QLatin1String("BFF"); }

    // The output's name in dest for a row ("12.SWS", "WIPE", "Opener.mov", "Logo"), or "" when the
    // row's typed text gives none. Folders are named without a trailing "/".
    QString outputName(const ConvertRow &row) const;
    bool writesFolder() const;

    // The job's settings, one "key: value" text per line, for the run's log file.
    QStringList describe() const;
};

// "23.976" → 24000/1001, "29.97" → 30000/1001, "59.94" → 60000/1001, whole or decimal numbers as
// written; anything unreadable gives 25/1.
void parseFrameRate(const QString &text, int &num, int &den);
