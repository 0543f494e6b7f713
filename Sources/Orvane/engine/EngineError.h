#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The engine client's own failure, thrown out of its request tasks: the engine's pieces were not found,
// the engine refused a request, or its child went away while the request waited.
class EngineError : public std::exception
{
public:
    enum class Kind { notFound, failed, closed };

    static EngineError notFound(const QString &what);
    static EngineError failed(const QString &message);
    static EngineError closed();

    Kind kind() const { return m_kind; }
    // What was not found, or the engine's message; empty for `closed`.
    QString text() const { return m_text; }

    // The text a user sees: "Could not find <what>.", the engine's message unchanged, or
    // "The engine stopped unexpectedly.".
    QString description() const;
    // The stable form for reports: notFound("<what>"), failed("<message>") or closed.
    QString plain() const;

    const char *what() const noexcept override { return m_what.constData(); }

    bool operator==(const EngineError &other) const
    {
        return m_kind == other.m_kind && m_text == other.m_text;
    }

private:
    EngineError(Kind kind, const QString &text);

    Kind m_kind;
    QString m_text;
    QByteArray m_what;
};
