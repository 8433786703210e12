#pragma once
// Figures as the screens show them.
#include <QString>
#include <optional>

// Figures larger than this are no measurement (a backend sending 1e308): the screens show them
// as they show a missing figure.
inline constexpr double kMaxShownFigure = 1e15;

// The figure in fixed notation with `decimals` places (0 rounds half away from zero, never
// "-0"); no value when it is not finite or its size reaches kMaxShownFigure.
std::optional<QString> formatFigure(double value, int decimals);
