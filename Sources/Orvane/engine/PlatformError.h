#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// A failure reported by the operating system while launching the engine child or writing to it,
// carried with the platform's own message and passed to the caller unchanged.
class PlatformError : public std::exception
{
public:
    // What the platform refused: starting the child, or a write to its standard input.
    enum class Kind { launchFailed, writeFailed };

    explicit PlatformError(const QString &message, Kind kind = Kind::writeFailed);

    Kind kind() const { return m_kind; }
    // The platform's message, as the user sees it.
    QString description() const { return m_message; }
    // The stable form for reports: launchFailed("<message>") or writeFailed("<message>").
    QString plain() const;

    const char *what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QString m_message;
    QByteArray m_what;
};
