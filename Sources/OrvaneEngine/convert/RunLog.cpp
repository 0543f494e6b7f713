#include "RunLog.h"

#include "core/EventSink.h"

#include <QFile>
#include <QJsonObject>

RunLog::RunLog(EventSink &events, const QStringList &settings)
    : m_events(events)
    , m_started(QDateTime::currentDateTime())
    , m_settings(settings)
{ }

void RunLog::say(const QString &line)
{
    note(line);
    m_events.emitEvent(
        QJsonObject {{QStringLiteral("event"), QStringLiteral("log")}, {QStringLiteral("line"), line}});
}

void RunLog::note(const QString &line)
{
    m_lines.append(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz  ")) + line);
}

bool RunLog::writeInto(const QString &dest) const
{
    const QString name
        = QStringLiteral("Orvane_Log_%1.txt").arg(m_started.toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QFile file(dest + u'/' + name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return false;
    QString text = QStringLiteral("Orvane conversion run started %1\n")
                       .arg(m_started.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    for (const QString &setting : m_settings)
        text += QStringLiteral("  ") + setting + u'\n';
    text += u'\n';
    for (const QString &line : m_lines)
        text += line + u'\n';
    text += u'\n';
    const QByteArray bytes = text.toUtf8();
    return file.write(bytes) == bytes.size() && file.flush();
}
