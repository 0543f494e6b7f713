#pragma once

#include "DecodeError.h"

#include <QJsonValue>
#include <QString>

// The reply of "player_open": the opened clip and the frame-buffer file the engine made for it. Every
// field is required. Slot k of the file starts at k * slotBytes.
struct ClipInfo
{
    QString kind; // the engine's word for the clip's kind; "tga" for a TGA sequence
    qint64 width = 0;
    qint64 height = 0;
    qint64 frames = 0;
    double fps = 0;
    bool hasKey = false;
    bool hasAudio = false;
    QString detail;
    QString name;
    QString duration;
    QString bufferPath;
    qint64 slotCount = 0; // wire key "slots", a name Qt reserves as a macro
    qint64 slotBytes = 0;

    // Decodes a reply's result; throws DecodeError.
    static ClipInfo decode(const QJsonValue &value, const QString &path = QStringLiteral("result"));
};
