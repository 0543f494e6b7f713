#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

// One row of a convert job: the kind, path and typed number of a scanned source.
struct JobRow
{
    QString kind;
    QString path;
    QString number;
    QString name = {}; // the scan's name; the file name when empty
    QString id = {}; // "row<n>" when empty
};

// A convert job of the window's 15 keys with the usual settings, one item per row.
QJsonObject
makeJob(const QString &format, const QString &standard, const QString &dest, const QList<JobRow> &rows);

// The strings of a JSON array, in order (anything else gives an empty list).
QStringList jsonStrings(const QJsonValue &value);
