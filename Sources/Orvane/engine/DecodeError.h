#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// A reply from the engine that does not match the record it should carry. Names the failing field by
// its path inside the reply ("result.items[1].kind"), so a report shows where the reply went wrong.
// Thrown by every reply decoder; a plain value, usable from any thread.
class DecodeError : public std::exception
{
public:
    enum class Kind {
        notJson, // the line is not a JSON object
        missing, // a required field is absent or null
        wrongType, // a field holds a value of another type (a fraction for an integer included)
        unknownValue, // a field holds a text that names no known case
    };

    // `expected` says what the field must hold ("an integer", "one of sws, eif, clip, still, sequence").
    DecodeError(Kind kind, const QString &field, const QString &expected = QString());

    Kind kind() const { return m_kind; }
    QString field() const { return m_field; }
    QString expected() const { return m_expected; }

    // The text a user sees.
    QString description() const;
    // Stable form for reports: the case name and the field in parentheses and double quotes,
    // e.g. missing("result.hasTgaSeq").
    QString plain() const;
    const char *what() const noexcept override { return m_what.constData(); }

    static QString caseName(Kind kind);

private:
    Kind m_kind;
    QString m_field;
    QString m_expected;
    QByteArray m_what;
};
