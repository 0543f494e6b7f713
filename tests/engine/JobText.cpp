/*
 * Builds the JSON argument objects that the engine tests send, and reads lists back out of
 * replies. makeJob turns a list of rows into a convert job with fixed settings around them.
 * validateArgs labels each typed value by its 1-based position. jsonStrings flattens a reply's
 * string array into a QStringList. The functions share no state, so callers may use them in any
 * order.
 */
#include "JobText.h"

#include <QFileInfo>
#include <QHash>
#include <QJsonArray>

// A row with no id gets "row" plus its 1-based position: the second row becomes "row2". A row with
// no name falls back to its path's file name, so "/tmp/x.png" gives "x.png".
QJsonObject
makeJob(const QString &format, const QString &standard, const QString &dest, const QList<JobRow> &rows)
{
    QJsonArray items;
    int n = 0;
    for (const JobRow &row : rows) {
        ++n;
        items.append(QJsonObject {{"id", row.id.isEmpty() ? QStringLiteral("row%1").arg(n) : row.id},
                                  {"kind", row.kind},
                                  {"path", row.path},
                                  {"name", row.name.isEmpty() ? QFileInfo(row.path).fileName() : row.name},
                                  {"number", row.number}});
    }
    // A format outside this table gives an empty "mode", because QHash::value returns a
    // default-constructed QString for a missing key.
    static const QHash<QString, QString> modes {
        {"Kahuna SWS", "sws"}, {"K-Frame EIF", "eif"}, {"Sony TGA", "sony"}, {"QuickTime MOV", "mov"}};
    return QJsonObject {{"items", items},
                        {"files", QJsonObject {}},
                        {"dest", dest},
                        {"format", format},
                        {"standard", standard},
                        {"split", true},
                        {"ignoreKey", false},
                        {"includeAudio", true},
                        {"autoPlay", false},
                        {"loopPlay", false},
                        {"tgaInterlaced", false},
                        {"mode", modes.value(format)},
                        {"inputType", ""},
                        {"movFPS", "25"},
                        {"fieldOrder", "TFF"}};
}

// Labels count from 1: the values {"1", "2"} become the entries "row 1" and "row 2".
QJsonObject validateArgs(const QString &mode, const QString &dest, const QStringList &values)
{
    QJsonArray entries;
    for (qsizetype i = 0; i < values.size(); ++i)
        entries.append(QJsonObject {{"label", QStringLiteral("row %1").arg(i + 1)}, {"value", values[i]}});
    return QJsonObject {{"mode", mode}, {"dest", dest}, {"entries", entries}};
}

// A value that is not an array reads as an empty array, so the result is empty. An element that is
// not a string becomes an empty string.
QStringList jsonStrings(const QJsonValue &value)
{
    QStringList out;
    for (const QJsonValue &element : value.toArray())
        out.append(element.toString());
    return out;
}
