#include "Request.h"

#include <QJsonDocument>
#include <QJsonObject>

QByteArray Request::encode(qint64 id, const QString &command, const ArgMap &args)
{
    const QJsonObject request {
        {QStringLiteral("id"), id},
        {QStringLiteral("cmd"), command},
        {QStringLiteral("args"), Arg::toJson(args)},
    };
    QByteArray line = QJsonDocument(request).toJson(QJsonDocument::Compact);
    // Compact JSON holds a "/" only inside strings, and no UTF-8 sequence holds the byte, so escaping
    // every one is safe; any JSON reader gives the text back unchanged.
    line.replace('/', "\\/");
    line.append('\n');
    return line;
}
