#pragma once

#include "DecodeError.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>

// The engine's description of itself: the reply of "probe". Every field is required.
struct ProbeResult
{
    QString engineVersion;
    QString engineFile;
    QString python; // the engine's text naming the interpreter that runs it
    QString pythonExecutable; // that interpreter's path
    QStringList videoStandards;
    QStringList conversionFunctions;
    qint64 swsHeaderBytes = 0;
    bool ffmpegOk = false;
    QString ffmpeg; // the engine's report on ffmpeg

    // Decodes a reply's result (keys in camelCase or snake_case); throws DecodeError.
    static ProbeResult decode(const QJsonValue &value, const QString &path = QStringLiteral("result"));
};
