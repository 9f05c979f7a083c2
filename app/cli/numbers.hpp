#pragma once
#include <CLI/CLI.hpp>

namespace velka::cli {

/// Checks of numeric options, applied to the text before it is converted: the
/// parser alone would wrap "-1" to the largest unsigned number, read "010" as
/// octal, and take an empty text as no value at all. A failed check is a usage
/// error (exit 2) naming the option.

/// A whole number written in decimal digits only: no sign, no base prefix.
/// Add it with `transform`, so that it may drop leading zeros.
const CLI::Validator& whole_number();

/// A finite number of at least 0, e.g. "0", "2.5", "1e3".
const CLI::Validator& non_negative_number();

/// A finite number, e.g. an adoption level.
const CLI::Validator& finite_number();

}  // namespace velka::cli
