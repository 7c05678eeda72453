#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "schema/resolved.hpp"

namespace velmo {

// Number readers shared by the built-in schemas and custom schema rules. They
// read the whole text or nothing; none of them allocates.

// An optional '+' or '-', then one or more digits of `base` (2 to 16; letters
// in either case), with a value that fits a signed 64-bit integer.
std::optional<std::int64_t> parse_integer(std::string_view text, unsigned base) noexcept;

// Whether the text has parse_integer's grammar (an optional sign, then one or more digits of `base`), whatever
// the size of its value.
bool is_integer_text(std::string_view text, unsigned base) noexcept;

// The integer of `base` whose digits start at `digits_at` (after any sign and prefix) in `trimmed`, which holds
// only digits from there on: its value when it fits 64 bits, else its big form.
Resolved integer_at(std::string_view trimmed, std::size_t digits_at, unsigned base, bool negative) noexcept;

// The digits of a big integer read from the trimmed text it was resolved from: '-' for a negative value, then
// the digits without '_' (base 60 keeps the ':' between its groups).
std::string big_integer_digits(std::string_view trimmed, BigInteger form);

// Its value in decimal digits, '-' first when negative. A text of more than kMaxBigIntegerConversion digits
// in a base other than 10 is given as written instead, since converting it costs time quadratic in its length.
inline constexpr std::size_t kMaxBigIntegerConversion = 4300;
std::string big_integer_decimal(std::string_view trimmed, BigInteger form);

// The nearest double to it (an infinity beyond the double range).
double big_integer_to_double(std::string_view trimmed, BigInteger form);

enum class DecimalShape : std::uint8_t {
  None,     // neither form below
  Integer,  // sign? digit+
  Float,    // a decimal float holding '.', 'e' or 'E'
};

// Decimal float grammar: sign? then digits with at most one '.' among them
// (at least one digit in all), then optionally e|E sign? digit+.
DecimalShape classify_decimal(std::string_view text) noexcept;

// One pass over a decimal text: its shape and, for the Integer shape, its
// value when that fits a signed 64-bit integer.
struct DecimalScan {
  DecimalShape shape;
  bool fits;
  std::int64_t value;
};
DecimalScan scan_decimal(std::string_view text) noexcept;

// The nearest double to a text of DecimalShape::Float or DecimalShape::Integer
// (correctly rounded; beyond the double range the result is an infinity or a
// signed zero).
double parse_decimal_float(std::string_view text) noexcept;

}  // namespace velmo
