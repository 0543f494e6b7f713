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

// The arguments of "validate": the naming mode, the destination and one entry per typed value,
// labelled "row 1", "row 2" …
QJsonObject validateArgs(const QString &mode, const QString &dest, const QStringList &values);

// The strings of a JSON array, in order (anything else gives an empty list).
QStringList jsonStrings(const QJsonValue &value);
