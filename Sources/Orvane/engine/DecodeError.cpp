/*
 * Builds the texts of a reply-decoding failure: a user-facing description, a stable report form,
 * and the what() bytes taken from that report form.
 */
#include "DecodeError.h"

DecodeError::DecodeError(Kind kind, const QString &field, const QString &expected)
    : m_kind(kind)
    , m_field(field)
    , m_expected(expected)
    , m_what(plain().toUtf8())
{ }

QString DecodeError::caseName(Kind kind)
{
    switch (kind) {
    case Kind::notJson: return QStringLiteral("notJson");
    case Kind::missing: return QStringLiteral("missing");
    case Kind::wrongType: return QStringLiteral("wrongType");
    case Kind::unknownValue: return QStringLiteral("unknownValue");
    }
    // Reached only for a value outside the enumerators; gives an empty name.
    return {};
}

QString DecodeError::description() const
{
    const QString lead = QStringLiteral("The engine's reply could not be read: ");
    switch (m_kind) {
    case Kind::notJson: return lead + QStringLiteral("it is not a JSON object.");
    case Kind::missing: return lead + QStringLiteral("\"%1\" is missing.").arg(m_field);
    case Kind::wrongType:
    // Both kinds share one text naming the field and what it must hold.
    case Kind::unknownValue: return lead + QStringLiteral("\"%1\" is not %2.").arg(m_field, m_expected);
    }
    return lead;
}

QString DecodeError::plain() const
{
    // m_expected is left out, e.g. wrongType("result.fps") whatever was expected.
    return QStringLiteral("%1(\"%2\")").arg(caseName(m_kind), m_field);
}
