// Number texts of the window, the report and the CSV file. The decimal separator is always a
// parameter; nothing here reads the C or C++ locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kestul::exporting {

// Nearest signed 32-bit integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4). Values
// outside the 32-bit range are clamped; NaN gives 0.
std::int32_t RoundHalfEven32(double value);

// The pattern "0.00": at least one digit before the separator, exactly two after, "-" before
// a negative value, no grouping. The value is first taken to 15 significant digits (as the CSV
// file shows it) and then rounded to two decimals, halves away from zero. A value that shows
// as zero has no sign: -0.001 gives "0.00".
std::string FormatFixed2(double value, char decimalSeparator);

// The general format of at most 15 significant digits: no trailing zeros, no separator when
// no fraction remains; exponent form ("1E+15", "1E-05") for magnitudes of 1e15 and above and
// below 1e-4. Zero (either sign) is "0".
std::string FormatGeneral15(double value, char decimalSeparator);

// The room WriteGeneral15 needs. Its text is at most 22 characters ("-1.23456789012345E-308"),
// but it copies digits in fixed blocks and may change bytes after the end of the text.
inline constexpr std::size_t kGeneral15BufferSize = 32;

// FormatGeneral15 into a caller's buffer of at least kGeneral15BufferSize bytes; returns the
// end of the text. The batch decoder's CSV lines use it to avoid a string per value.
char* WriteGeneral15(char* out, double value, char decimalSeparator);

// The text the window shows for a channel value: mode names for channels 6 and 7 (nothing
// when the value has no name, so the box keeps its text), whole numbers for 8 to 12 and 14,
// upper-case hexadecimal for 13 (a negative number as its 32-bit two's complement), "0.00"
// for the rest. Nothing for a channel outside 0..46.
std::optional<std::string> DisplayText(int channel, double value, char decimalSeparator);

}  // namespace kestul::exporting
