#pragma once

#include <QString>

#include <array>
#include <optional>

// The picture planes of a frame, in the order the player lists them.
enum class Plane { fill, key, composite };

inline constexpr std::array<Plane, 3> allPlanes {Plane::fill, Plane::key, Plane::composite};

// The plane's text: "fill", "key" or "composite".
QString planeText(Plane plane);
// The plane a text names, compared exactly ("Fill" names none).
std::optional<Plane> planeNamed(const QString &text);
