#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// A failure reported by the operating system while launching the engine child or writing to it,
// carried with the platform's own message and passed to the caller unchanged.
class PlatformError : public std::exception
{
public:
    explicit PlatformError(const QString &message);

    // The platform's message, as the user sees it.
    QString description() const { return m_message; }
    // The stable form for reports.
    QString plain() const { return m_message; }

    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};
