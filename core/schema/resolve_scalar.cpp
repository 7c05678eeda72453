/*
 * Resolves a plain scalar's text to null, bool, int, float or string under the failsafe, json,
 * core and yaml 1.1 schemas; a custom schema resolves it through CustomSchema::resolve. Json, core
 * and yaml 1.1 trim white space first and mostly switch on the first byte, so a word list is
 * searched only when its first letter fits. An integer beyond 64 bits stays an Int in its big
 * form. resolve_scalar_as uses resolve_scalar to read a text as one requested kind.
 */
#include "schema/resolve_scalar.hpp"

#include <cstddef>
#include <limits>

#include "schema/custom_schema.hpp"
#include "schema/number_text.hpp"
#include "schema/yaml11_numbers.hpp"
#include "text/unicode.hpp"

namespace velmo {
namespace {

template <std::size_t N>
constexpr bool is_one_of(std::string_view t, const std::string_view (&words)[N]) noexcept {
  for (std::string_view word : words) {
    if (t == word) return true;
  }
  return false;
}

constexpr std::string_view null_words[] = {"null", "Null", "NULL"};
constexpr std::string_view true_words[] = {"true", "True", "TRUE"};
constexpr std::string_view false_words[] = {"false", "False", "FALSE"};
constexpr std::string_view infinity_words[] = {".inf", ".Inf", ".INF", "inf", "Inf", "INF"};
constexpr std::string_view positive_infinity_words[] = {"+.inf", "+.Inf", "+.INF"};
constexpr std::string_view negative_infinity_words[] = {"-.inf", "-.Inf", "-.INF", "-inf", "-Inf", "-INF"};
constexpr std::string_view nan_words[] = {".nan", ".NaN", ".NAN", "nan", "NaN", "NAN"};

constexpr std::string_view on_words[] = {"on", "On", "ON"};
constexpr std::string_view off_words[] = {"off", "Off", "OFF"};
constexpr std::string_view yes_words[] = {"yes", "Yes", "YES"};
constexpr std::string_view no_words[] = {"no", "No", "NO"};

constexpr double infinity = std::numeric_limits<double>::infinity();

// A decimal integer text beyond 64 bits; out of line, as it is rare.
[[gnu::cold]] [[gnu::noinline]] Resolved big_decimal(std::string_view t) noexcept {
  // The digits start at offset 1 after a sign, else at 0, so "-99999999999999999999" gives base
  // 10, offset 1, negative.
  return Resolved::big_integer({10, static_cast<std::uint8_t>(t[0] == '+' || t[0] == '-'), t[0] == '-'});
}

// Decimal integers and floats, the numbers that core and json share. An integer
// beyond 64 bits stays an integer, never a float.
Resolved resolve_decimal(std::string_view t) noexcept {
  const DecimalScan scan = scan_decimal(t);
  switch (scan.shape) {
  case DecimalShape::Integer:
    return scan.fits ? Resolved::integer(scan.value) : big_decimal(t);
  case DecimalShape::Float:
    return Resolved::floating(parse_decimal_float(t));
  case DecimalShape::None:
    break;
  }
  return Resolved::string();
}

// The integer after a two-byte prefix ("0x", "0o"), whose digits may carry their own sign.
Resolved resolve_prefixed_integer(std::string_view t, unsigned base) noexcept {
  const std::string_view digits = t.substr(2);
  if (const auto value = parse_integer(digits, base)) return Resolved::integer(*value);
  if (!is_integer_text(digits, base)) return Resolved::string();
  const bool signed_digits = digits[0] == '+' || digits[0] == '-';
  // The digits start at byte 3 of t when a sign follows the prefix ("0x-…"), else at 2. "0x-1F"
  // fits and gives -31; a twenty-digit hex text fails parse_integer, passes is_integer_text and
  // becomes the big form.
  return Resolved::big_integer(
      {static_cast<std::uint8_t>(base), static_cast<std::uint8_t>(signed_digits ? 3 : 2), digits[0] == '-'});
}

// Core rules on text that is already trimmed.
Resolved resolve_core_trimmed(std::string_view t) noexcept {
  if (t.empty()) return Resolved::null();
  switch (t.front()) {
  case '~':
    // Only a lone '~' is null; "~x" is a string.
    return t.size() == 1 ? Resolved::null() : Resolved::string();
  case 'n':
  case 'N':
    if (is_one_of(t, null_words)) return Resolved::null();
    if (is_one_of(t, nan_words)) return Resolved::floating(std::numeric_limits<double>::quiet_NaN());
    return Resolved::string();
  case 't':
  case 'T':
    return is_one_of(t, true_words) ? Resolved::boolean(true) : Resolved::string();
  case 'f':
  case 'F':
    return is_one_of(t, false_words) ? Resolved::boolean(false) : Resolved::string();
  case 'i':
  case 'I':
    return is_one_of(t, infinity_words) ? Resolved::floating(infinity) : Resolved::string();
  case '.':
    // Only four-byte texts can be the dotted words; other texts starting with '.' go to the
    // decimal reader, so ".5" is 0.5 and ".x" a string.
    if (t.size() == 4) {
      if (is_one_of(t, infinity_words)) return Resolved::floating(infinity);
      if (is_one_of(t, nan_words)) return Resolved::floating(std::numeric_limits<double>::quiet_NaN());
    }
    return resolve_decimal(t);
  case '-':
    // Negative infinity words are at most five bytes. Other texts go to the decimal reader, which
    // leaves "-nan" a string.
    if (t.size() <= 5 && is_one_of(t, negative_infinity_words)) return Resolved::floating(-infinity);
    return resolve_decimal(t);
  case '0':
    // Core reads only "0o" and "0x" prefixes; "0b101" reaches the decimal reader and stays a
    // string.
    if (t.size() >= 2) {
      // The digits after the prefix may carry their own sign: "0x-1" is -1.
      if (t[1] == 'o' || t[1] == 'O') return resolve_prefixed_integer(t, 8);
      if (t[1] == 'x' || t[1] == 'X') return resolve_prefixed_integer(t, 16);
    }
    return resolve_decimal(t);
  case '+':
    // Only the "+.inf" forms qualify; "+inf" fails the decimal reader and stays a string.
    if (t.size() == 5 && is_one_of(t, positive_infinity_words)) return Resolved::floating(infinity);
    return resolve_decimal(t);
  case '1':
  case '2':
  case '3':
  case '4':
  case '5':
  case '6':
  case '7':
  case '8':
  case '9':
    return resolve_decimal(t);
  default:
    return Resolved::string();
  }
}

// A JSON number: -?(0|[1-9][0-9]*)(\.[0-9]*)?([eE][-+]?[0-9]+)?, an integer when it has neither a fraction
// nor an exponent.
Resolved resolve_json_number(std::string_view t) noexcept {
  const std::size_t n = t.size();
  std::size_t i = t[0] == '-' ? 1 : 0;
  if (i == n || t[i] < '0' || t[i] > '9') return Resolved::string();
  // A leading '0' cannot be followed by more digits, so "012" reaches the final check with bytes
  // left and is a string, while "0.5" is a float.
  if (t[i++] != '0') {
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i;
  }
  // Without a fraction or exponent the text is an integer; resolve_decimal keeps one beyond 64
  // bits as a big integer.
  if (i == n) return resolve_decimal(t);
  if (t[i] == '.') {
    for (++i; i < n && t[i] >= '0' && t[i] <= '9'; ++i) {}
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    const std::size_t exponent_start = i;
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i;
    if (i == exponent_start) return Resolved::string();
  }
  return i == n ? Resolved::floating(parse_decimal_float(t)) : Resolved::string();
}

// Json reads only the words null, true and false and JSON numbers; an empty text (a value left out) is null.
Resolved resolve_json(std::string_view text) noexcept {
  const std::string_view t = text::trim_white_space_quick(text);
  if (t.empty()) return Resolved::null();
  switch (t.front()) {
  case 'n':
    return t == "null" ? Resolved::null() : Resolved::string();
  case 't':
    return t == "true" ? Resolved::boolean(true) : Resolved::string();
  case 'f':
    return t == "false" ? Resolved::boolean(false) : Resolved::string();
  case '-':
  case '0':
  case '1':
  case '2':
  case '3':
  case '4':
  case '5':
  case '6':
  case '7':
  case '8':
  case '9':
    return resolve_json_number(t);
  default:
    return Resolved::string();
  }
}

// YAML 1.1 adds its boolean words and its number forms to core.
Resolved resolve_yaml11(std::string_view text) {
  const std::string_view t = text::trim_white_space_quick(text);
  // The single letters y, Y, n and N are booleans here, ahead of the number and core rules.
  if (t.size() == 1) {
    if (t[0] == 'y' || t[0] == 'Y') return Resolved::boolean(true);
    if (t[0] == 'n' || t[0] == 'N') return Resolved::boolean(false);
  } else if (t.size() >= 2 && t.size() <= 5) {
    switch (t.front()) {
    case 'o':
    case 'O':
      if (is_one_of(t, on_words)) return Resolved::boolean(true);
      if (is_one_of(t, off_words)) return Resolved::boolean(false);
      break;
    case 'y':
    case 'Y':
      if (is_one_of(t, yes_words)) return Resolved::boolean(true);
      break;
    case 'n':
    case 'N':
      if (is_one_of(t, no_words)) return Resolved::boolean(false);
      break;
    default:
      break;
    }
  }
  // Only texts starting with a digit, sign or '.' go to the yaml 1.1 number reader; when it gives
  // nothing, core rules decide.
  if (!t.empty() && ((t[0] >= '0' && t[0] <= '9') || t[0] == '+' || t[0] == '-' || t[0] == '.')) {
    if (const std::optional<Resolved> number = resolve_yaml11_number(t)) return *number;
  }
  // Empty, "~", true, false and null words resolve identically under core.
  return resolve_core_trimmed(t);
}

}  // namespace

Resolved resolve_core_scalar(std::string_view text) noexcept {
  return resolve_core_trimmed(text::trim_white_space_quick(text));
}

Resolved resolve_scalar(const SchemaHandle& schema, std::string_view text) {
  switch (schema.kind()) {
  case SchemaKind::Failsafe:
    return Resolved::string();
  case SchemaKind::Json:
    return resolve_json(text);
  case SchemaKind::Core:
    return resolve_core_scalar(text);
  case SchemaKind::Yaml11:
    return resolve_yaml11(text);
  case SchemaKind::Custom:
    if (const CustomSchema* custom = schema.custom_schema()) return custom->resolve(text);
    return Resolved::string();
  }
  return Resolved::string();
}

std::optional<Resolved> resolve_scalar_as(const SchemaHandle& schema, Resolved::Kind kind, std::string_view text) {
  if (kind == Resolved::Kind::Str) return Resolved::string();
  // Failsafe reads everything as a string, so no other kind can come out.
  if (schema.kind() == SchemaKind::Failsafe) return std::nullopt;
  const Resolved r = resolve_scalar(schema, text);
  if (r.kind() == kind) return r;
  // Beyond an exact match, only Float accepts another kind, widening ints.
  if (kind != Resolved::Kind::Float) return std::nullopt;
  if (r.kind() == Resolved::Kind::Int && r.is_big_integer()) {
    // A big integer is re-read from the trimmed text, since its form only points into that text.
    return Resolved::floating(big_integer_to_double(text::trim_white_space_quick(text), r.as_big_integer()));
  }
  // Integers above 2^53 may round to the nearest double.
  if (r.kind() == Resolved::Kind::Int) return Resolved::floating(static_cast<double>(r.as_int()));
  // A decimal integer text that the schema leaves a string (json's leading zeros) is still a number a float holds.
  if (r.is_str() && schema.kind() != SchemaKind::Custom) {
    const std::string_view t = text::trim_white_space_quick(text);
    // Custom schemas are excluded, so a custom rule that made the text a string keeps it from
    // being a float. Under json, "012" resolves to a string but has Integer shape, so it becomes
    // 12.0.
    if (classify_decimal(t) == DecimalShape::Integer) return Resolved::floating(parse_decimal_float(t));
  }
  return std::nullopt;
}

}  // namespace velmo
