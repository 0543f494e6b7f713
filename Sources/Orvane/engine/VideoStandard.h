#pragma once

#include <QList>
#include <QString>

#include <optional>

// The video standards the engine offers, in the order the application lists them. A standard is
// interlaced exactly when its name holds a lower-case "i". Plain value type, any thread.
struct VideoStandard
{
    QString name;
    int width = 0;
    int height = 0;
    int rateNum = 25; // frames (not fields) per second, as a fraction
    int rateDen = 1;
    bool interlaced = false;

    double fps() const { return double(rateNum) / double(rateDen); }

    static const QList<VideoStandard> &all();
    static std::optional<VideoStandard> named(const QString &name);
};
