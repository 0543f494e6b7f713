/*
 * Builds the engine client's own failure: the factories fix the kind and text, description() gives
 * the user text, and plain() gives a one-line report form with the text quoted. what() holds the
 * description as UTF-8.
 */
#include "EngineError.h"

EngineError::EngineError(Kind kind, const QString &text)
    : m_kind(kind)
    , m_text(text)
{
    // Set in the body, after m_kind and m_text are in place, since description() reads both.
    m_what = description().toUtf8();
}

EngineError EngineError::notFound(const QString &what)
{
    return EngineError(Kind::notFound, what);
}

EngineError EngineError::failed(const QString &message)
{
    return EngineError(Kind::failed, message);
}

EngineError EngineError::closed()
{
    // closed carries no text, so any two closed errors compare equal.
    return EngineError(Kind::closed, QString());
}

QString EngineError::description() const
{
    switch (m_kind) {
    case Kind::notFound: return QStringLiteral("Could not find %1.").arg(m_text);
    case Kind::failed: return m_text;
    // Breaks out to the shared ending below, which also serves any kind outside the enumerators.
    case Kind::closed: break;
    }
    return QStringLiteral("The engine stopped unexpectedly.");
}

namespace {

// The text as a quoted literal, so that a report line stays one line whatever the engine said.
QString quoted(const QString &text)
{
    QString out = QStringLiteral("\"");
    // e.g. a message `say "hi"` followed by a newline becomes "say \"hi\"\n", one line.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"': out += QStringLiteral("\\\""); break;
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        // Every other character, other control characters included, passes unchanged.
        default: out += c;
        }
    }
    return out + QLatin1Char('"');
}

} // namespace

QString EngineError::plain() const
{
    switch (m_kind) {
    case Kind::notFound: return QStringLiteral("notFound(%1)").arg(quoted(m_text));
    case Kind::failed: return QStringLiteral("failed(%1)").arg(quoted(m_text));
    case Kind::closed: break;
    }
    // closed has no text, so it is reported bare, without parentheses.
    return QStringLiteral("closed");
}
