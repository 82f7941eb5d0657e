// Number texts of the window, the report and the CSV file. The decimal separator is always a
// parameter; nothing here reads the C or C++ locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestul::exporting {

// Nearest signed 32-bit integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4). Values
// outside the 32-bit range are clamped.
std::int32_t RoundHalfEven32(double value);

// The pattern "0.00": at least one digit before the separator, exactly two after, "-" before
// a negative value, no grouping.
std::string FormatFixed2(double value, char decimalSeparator);

// The general format of at most 15 significant digits: no trailing zeros, no separator when
// no fraction remains; exponent form ("1E+15", "1E-05") for magnitudes of 1e15 and above and
// for small ones.
std::string FormatGeneral15(double value, char decimalSeparator);

// The text the window shows for a channel value: mode names for channels 6 and 7 (nothing
// when the value has no name, so the box keeps its text), whole numbers for 8 to 12 and 14,
// upper-case hexadecimal for 13, "0.00" for the rest.
std::optional<std::string> DisplayText(int channel, double value, char decimalSeparator);

}  // namespace kestul::exporting
