/*
 * Maps SupportKind's two cases to and from raw strings and supplies each case's sheet title,
 * prompt and mail subject. Every text method tests only for problem, so any other case gets the
 * feature text.
 */
#include "SupportKind.h"

std::optional<SupportKind> SupportKind::fromRawValue(const QString &rawValue)
{
    // Matching is exact and case-sensitive; any other string, "Problem" included, gives none.
    if (rawValue == QLatin1String("problem"))
        return SupportKind(problem);
    if (rawValue == QLatin1String("feature"))
        return SupportKind(feature);
    return std::nullopt;
}

QString SupportKind::rawValue() const
{
    return m_case == problem ? QStringLiteral("problem") : QStringLiteral("feature");
}

QString SupportKind::title() const
{
    return m_case == problem ? QStringLiteral("Report a Problem") : QStringLiteral("Suggest a Feature");
}

QString SupportKind::prompt() const
{
    return m_case == problem ? QStringLiteral("What happened, and what did you expect instead?")
                             : QStringLiteral("What would you like Orvane to do?");
}

QString SupportKind::subject() const
{
    return m_case == problem ? QStringLiteral("Orvane problem report")
                             : QStringLiteral("Orvane feature suggestion");
}
