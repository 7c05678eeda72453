#include "schema/yaml11_numbers.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

#include "schema/number_text.hpp"

namespace velmo {
namespace {

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool is_octal(char c) noexcept { return c >= '0' && c <= '7'; }
constexpr bool is_binary(char c) noexcept { return c == '0' || c == '1'; }
constexpr bool is_hex(char c) noexcept {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// From `i` to the end: characters of `set` and '_', at least one of `set`.
template <class Set>
bool is_digits_to_end(std::string_view t, std::size_t i, Set set) noexcept {
  bool any = false;
  for (; i < t.size(); ++i) {
    if (t[i] == '_') continue;
    if (!set(t[i])) return false;
    any = true;
  }
  return any;
}

// Advances `i` over decimal digits and '_'.
void skip_decimal(std::string_view t, std::size_t& i) noexcept {
  while (i < t.size() && (is_digit(t[i]) || t[i] == '_')) ++i;
}

// A base 60 group after ':': [0-5]?[0-9]. Advances `i` past it and gives its value, or -1.
int take_sexagesimal_group(std::string_view t, std::size_t& i) noexcept {
  if (i >= t.size() || !is_digit(t[i])) return -1;
  int value = t[i++] - '0';
  if (i < t.size() && is_digit(t[i])) {
    if (value > 5) return -1;
    value = value * 10 + (t[i++] - '0');
  }
  return value;
}

// The decimal text without its '_', read as a float.
double float_without_separators(std::string_view t) {
  std::string digits;
  digits.reserve(t.size());
  for (const char c : t) {
    if (c != '_') digits += c;
  }
  return parse_decimal_float(digits);
}

// [-+]?[0-9][0-9_]*(:[0-5]?[0-9])+ with an optional \.[0-9_]* after it; the first part starts at `i`, after
// the sign, and ends at `colon`. An integer needs a first part that does not start with 0.
std::optional<Resolved> resolve_sexagesimal(std::string_view t, std::size_t i, std::size_t colon,
                                            bool negative) {
  std::size_t at = colon;
  bool fits = true;
  std::int64_t whole = 0;
  for (std::size_t k = i; k < colon; ++k) {
    if (t[k] == '_') continue;
    if (__builtin_mul_overflow(whole, 10, &whole) || __builtin_add_overflow(whole, t[k] - '0', &whole)) fits = false;
  }
  double real = 0.0;  // the same value as a double, for floats and for integers beyond 64 bits
  for (std::size_t k = i; k < colon; ++k) {
    if (t[k] != '_') real = real * 10 + (t[k] - '0');
  }
  while (at < t.size() && t[at] == ':') {
    ++at;
    const int group = take_sexagesimal_group(t, at);
    if (group < 0) return std::nullopt;
    if (__builtin_mul_overflow(whole, 60, &whole) || __builtin_add_overflow(whole, group, &whole)) fits = false;
    real = real * 60 + group;
  }
  if (at == t.size()) {
    if (t[i] == '0') return std::nullopt;
    if (!fits) return Resolved::big_integer({60, static_cast<std::uint8_t>(i), negative});
    return Resolved::integer(negative ? -whole : whole);
  }
  if (t[at] != '.') return std::nullopt;
  const std::size_t fraction_start = at;
  ++at;
  skip_decimal(t, at);
  if (at != t.size()) return std::nullopt;
  // The last group carries the fraction: 1:30.5 is 1 * 60 + 30.5. While the whole part fits, the value is read
  // as the one decimal text "whole.fraction", so it is rounded once.
  double value = real + float_without_separators(t.substr(fraction_start));
  if (fits) {
    std::string decimal = std::to_string(whole);
    decimal += t.substr(fraction_start);
    value = float_without_separators(decimal);
  }
  return Resolved::floating(negative ? -value : value);
}

}  // namespace

std::optional<Resolved> resolve_yaml11_number(std::string_view t) {
  std::size_t i = 0;
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    i = 1;
  }
  if (i >= t.size() || !(is_digit(t[i]) || t[i] == '.')) return std::nullopt;
  if (t[i] == '0' && i + 1 < t.size()) {
    const char next = t[i + 1];
    if (next == 'b' || next == 'B') {
      if (!is_digits_to_end(t, i + 2, is_binary)) return std::nullopt;
      return integer_at(t, i + 2, 2, negative);
    }
    if (next == 'x' || next == 'X') {
      if (!is_digits_to_end(t, i + 2, is_hex)) return std::nullopt;
      return integer_at(t, i + 2, 16, negative);
    }
    if (is_digits_to_end(t, i + 1, is_octal) || (t[i + 1] == '_' && is_digits_to_end(t, i, is_octal))) {
      return integer_at(t, i, 8, negative);
    }
  }
  std::size_t at = i;
  skip_decimal(t, at);
  const std::string_view whole = t.substr(i, at - i);
  const bool separated = whole.find('_') != std::string_view::npos;
  if (at == t.size()) {
    // Decimal: [1-9][0-9_]*. Without '_' it is core's, which reads it the same way, big or not.
    if (!separated || t[i] == '0' || t[i] == '_') return std::nullopt;
    return integer_at(t, i, 10, negative);
  }
  if (t[at] == ':') {
    if (whole.empty() || t[i] == '_') return std::nullopt;
    return resolve_sexagesimal(t, i, at, negative);
  }
  if (t[at] != '.' || (!whole.empty() && t[i] == '_')) return std::nullopt;
  // Float: [0-9][0-9_]*\.[0-9_]* or \.[0-9_]+, then an optional exponent. Without '_' it is core's.
  std::size_t end = at + 1;
  skip_decimal(t, end);
  const std::string_view fraction = t.substr(at + 1, end - at - 1);
  if (end < t.size() && (t[end] == 'e' || t[end] == 'E')) {
    ++end;
    if (end < t.size() && (t[end] == '+' || t[end] == '-')) ++end;
    const std::size_t exponent_start = end;
    while (end < t.size() && is_digit(t[end])) ++end;
    if (end == exponent_start) return std::nullopt;
  }
  if (end != t.size()) return std::nullopt;
  if (!separated && fraction.find('_') == std::string_view::npos) return std::nullopt;
  if (whole.find_first_of("0123456789") == std::string_view::npos &&
      fraction.find_first_of("0123456789") == std::string_view::npos) {
    return std::nullopt;
  }
  return Resolved::floating(float_without_separators(t));
}

}  // namespace velmo
