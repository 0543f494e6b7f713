/*
 * Stores the platform message with a UTF-8 copy for what() and renders the quoted report form.
 */
#include "PlatformError.h"

PlatformError::PlatformError(const QString &message, Kind kind)
    : m_kind(kind)
    , m_message(message)
    , m_what(message.toUtf8())
{ }

QString PlatformError::plain() const
{
    QString text;
    for (const QChar c : m_message) {
        // Quotes and backslashes get a backslash so the message stays inside its quotes.
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            text += QLatin1Char('\\');
        text += c;
    }
    const QString name
        = m_kind == Kind::launchFailed ? QStringLiteral("launchFailed") : QStringLiteral("writeFailed");
    return name + QStringLiteral("(\"") + text + QStringLiteral("\")");
}
