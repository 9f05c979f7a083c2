#pragma once
#include <string>

namespace velka {

/// A number as a person would write it in a scenario or parameter file: whole
/// numbers without an exponent, others in their shortest exact form, "inf",
/// "-inf" and "nan" for the rest.
std::string number_text(double v);

}  // namespace velka
