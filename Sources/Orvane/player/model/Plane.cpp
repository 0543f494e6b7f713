/*
 * Converts planes to and from their lower-case names; planeNamed searches allPlanes through
 * planeText.
 */
#include "Plane.h"

QString planeText(Plane plane)
{
    switch (plane) {
    case Plane::fill: return QStringLiteral("fill");
    case Plane::key: return QStringLiteral("key");
    case Plane::composite: return QStringLiteral("composite");
    }
    // Reached only for a value outside the enum.
    return {};
}

std::optional<Plane> planeNamed(const QString &text)
{
    for (const Plane plane : allPlanes)
        if (planeText(plane) == text)
            return plane;
    return std::nullopt;
}
