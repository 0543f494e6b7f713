#pragma once

#include <QJsonObject>
#include <QSet>
#include <QString>

class RequestArgs;

namespace Commands {
// "scan": the batch rows for dropped files and folders, and the batch's input type once they are
// added to the rows already listed ("current").
QJsonObject scan(const RequestArgs &args);

// The input type of a batch that held `current` and gains items of `kinds` ("sws", "eif", "clip",
// "still", "sequence").
QString combinedInputType(const QString &current, const QSet<QString> &kinds);
} // namespace Commands
