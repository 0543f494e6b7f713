#pragma once

#include <QString>

#include <stdexcept>

// Thrown by a command to fail its request: the text becomes the reply's "error" as it stands, so it
// must be one clear sentence for the user (naming the file and the reason where there is one).
class CommandError : public std::runtime_error
{
public:
    explicit CommandError(const QString &text)
        : std::runtime_error(text.toStdString())
        , m_text(text)
    {}
    const QString &text() const { return m_text; }

private:
    QString m_text;
};
