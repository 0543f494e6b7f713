#pragma once

#include <QString>
#include <QUrl>

// The output one row produced in a conversion run, as the engine's "item" event reported it. Plain value,
// any thread.
struct WrittenOutput
{
    QString path;
    QString detail;
    bool isFolder = false;

    QUrl url() const { return QUrl::fromLocalFile(path); }

    friend bool operator==(const WrittenOutput &, const WrittenOutput &) = default;
};
