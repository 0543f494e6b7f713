#pragma once

#include <QString>

#include <optional>

// The two kinds of support request, each with the texts of its sheet and mail. Plain value type.
class SupportKind
{
public:
    enum Case { problem, feature };

    constexpr SupportKind(Case value)
        : m_case(value)
    { }

    // "problem" or "feature"; any other text gives no kind.
    static std::optional<SupportKind> fromRawValue(const QString &rawValue);

    Case value() const { return m_case; }
    QString rawValue() const;
    QString id() const { return rawValue(); }

    QString title() const; // the sheet's title
    QString prompt() const; // the question above the user's text
    QString subject() const; // the mail's subject

    friend bool operator==(SupportKind a, SupportKind b) { return a.m_case == b.m_case; }
    friend bool operator!=(SupportKind a, SupportKind b) { return a.m_case != b.m_case; }

private:
    Case m_case;
};
