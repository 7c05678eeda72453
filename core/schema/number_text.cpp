/*
 * Reads numeric text for the schemas: checked 64-bit integers in bases up to 16, integers beyond
 * 64 bits kept as a BigInteger form, and decimal floats. A big form holds no digits, only base,
 * sign and the offset digits_at into the trimmed text it came from. big_integer_digits,
 * big_integer_decimal and big_integer_to_double therefore re-read that same text and must be given
 * it. Float text tries an exact fast path first, then std::from_chars; when from_chars reports the
 * value out of range, is_beyond_largest chooses between infinity and zero.
 */
#include "schema/number_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>
#include <system_error>

namespace velmo {
namespace {

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

constexpr unsigned digit_value(char c) noexcept {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A' + 10);
  // 255 exceeds every base used here, so any byte that is not a digit or letter fails a `digit >=
  // base` test, as '_', ':', '.' and signs do.
  return 255;
}

// Decides between overflow and underflow for a decimal text that from_chars
// reported out of range, by the position of its first significant digit.
bool is_beyond_largest(std::string_view text) noexcept {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  long magnitude = 0;  // decimal exponent of the first significant digit, plus one
  bool significant = false;
  // Leading zeros add nothing; each digit from the first non-zero one raises the magnitude by one,
  // so "00120" gives 3.
  for (; i < text.size() && is_digit(text[i]); ++i) {
    if (text[i] != '0') significant = true;
    if (significant) ++magnitude;
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && is_digit(text[i]); ++i) {
      if (significant) continue;
      // With no significant digit before the point, each zero after it lowers the magnitude.
      // "0.0001e-400" ends at -3 + -400 < 0, so it underflows; "1e400" gives 1 + 400 > 0, so it
      // overflows.
      if (text[i] != '0') significant = true;
      else --magnitude;
    }
  }
  long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    constexpr long cap = 1'000'000'000;  // far beyond any double; keeps the sum exact
    for (; i < text.size() && is_digit(text[i]); ++i) {
      // Digits past the cap are consumed but not added, so a huge exponent stays bounded and keeps
      // its sign.
      if (exponent < cap) exponent = exponent * 10 + (text[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return significant && magnitude + exponent > 0;
}

}  // namespace

std::optional<std::int64_t> parse_integer(std::string_view text, unsigned base) noexcept {
  std::size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == text.size()) return std::nullopt;
  // Only a negative value may reach 2^63, so "-9223372036854775808" is accepted and
  // "9223372036854775808" gives nothing.
  const std::uint64_t limit =
    negative ? std::uint64_t{1} << 63
         : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const unsigned digit = digit_value(text[i]);
    if (digit >= base) return std::nullopt;
    // Wrap-around of the multiply or the add, or passing the limit, gives nothing rather than a
    // wrong value.
    if (__builtin_mul_overflow(value, base, &value) ||
      __builtin_add_overflow(value, digit, &value) || value > limit) {
      return std::nullopt;
    }
  }
  // Modular conversion: 2^63 with a minus sign becomes INT64_MIN.
  return negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
}

// Same grammar as parse_integer without the value, so callers can tell a number too large for 64
// bits (true here, nothing there) from a non-number.
bool is_integer_text(std::string_view text, unsigned base) noexcept {
  std::size_t i = 0;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) i = 1;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (digit_value(text[i]) >= base) return false;
  }
  return true;
}

// Precondition: from digits_at on, `trimmed` holds only digits of `base` and '_', which nothing
// here checks. On overflow the form records base, digits_at and sign but not the value, so later
// readers need the same trimmed text; digits_at is stored in one byte.
Resolved integer_at(std::string_view trimmed, std::size_t digits_at, unsigned base, bool negative) noexcept {
  std::string_view digits = trimmed.substr(digits_at);
  std::uint64_t value = 0;
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63
                                       : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  for (const char c : digits) {
    if (c == '_') continue;
    if (__builtin_mul_overflow(value, base, &value) || __builtin_add_overflow(value, digit_value(c), &value) ||
        value > limit) {
      return Resolved::big_integer({static_cast<std::uint8_t>(base), static_cast<std::uint8_t>(digits_at), negative});
    }
  }
  return Resolved::integer(negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value));
}

std::string big_integer_digits(std::string_view trimmed, BigInteger form) {
  std::string out;
  const std::string_view digits = trimmed.substr(std::min<std::size_t>(form.digits_at, trimmed.size()));
  out.reserve(digits.size() + 1);
  if (form.negative) out += '-';
  for (const char c : digits) {
    if (c != '_') out += c;
  }
  return out;
}

namespace {

// Calls `take(multiplier, digit)` for each digit of a big integer in turn: the value so far is to be multiplied
// by `multiplier` and `digit` added. Base 60 reads its first part in decimal, then each ':' group as one digit.
template <class Take>
void for_each_big_digit(std::string_view trimmed, BigInteger form, Take take) {
  const std::string_view digits = trimmed.substr(std::min<std::size_t>(form.digits_at, trimmed.size()));
  if (form.base != 60) {
    for (const char c : digits) {
      if (c != '_') take(form.base, digit_value(c));
    }
    return;
  }
  // For base 60, "1:30:15": the '1' before the first ':' is taken in decimal, then each group is
  // taken as one base-60 digit when the next ':' or the end closes it, giving (1*60+30)*60+15 =
  // 5415.
  bool in_groups = false;
  unsigned group = 0;
  for (const char c : digits) {
    if (c == '_') continue;
    if (c == ':') {
      if (in_groups) take(60, group);
      in_groups = true;
      group = 0;
    } else if (in_groups) {
      group = group * 10 + digit_value(c);
    } else {
      take(10, digit_value(c));
    }
  }
  if (in_groups) take(60, group);
}

}  // namespace

std::string big_integer_decimal(std::string_view trimmed, BigInteger form) {
  std::string out;
  if (form.negative) out += '-';
  const std::string_view digits = trimmed.substr(std::min<std::size_t>(form.digits_at, trimmed.size()));
  // Base 10 needs no arithmetic: once '_' and leading zeros are dropped, the written digits are
  // the answer.
  if (form.base == 10) {
    bool leading = true;
    for (const char c : digits) {
      if (c == '_' || (leading && c == '0')) continue;
      leading = false;
      out += c;
    }
    return out;
  }
  // The limit counts every byte after digits_at, '_' and ':' included; beyond it the whole trimmed
  // text comes back, sign and prefix too.
  if (digits.size() > kMaxBigIntegerConversion) return std::string(trimmed);
  // Little-endian limbs of nine decimal digits each.
  constexpr std::uint32_t limb_base = 1'000'000'000;
  std::vector<std::uint32_t> limbs;
  // Each step multiplies every limb by the multiplier and carries upward from the digit added at
  // the bottom; leftover carry becomes new limbs. In base 16, "FF" leaves {255}; one more 'F'
  // gives 255*16+15 = {4095}.
  for_each_big_digit(trimmed, form, [&](unsigned multiplier, unsigned digit) {
    std::uint64_t carry = digit;
    for (std::uint32_t& limb : limbs) {
      const std::uint64_t v = std::uint64_t{limb} * multiplier + carry;
      limb = static_cast<std::uint32_t>(v % limb_base);
      carry = v / limb_base;
    }
    while (carry != 0) {
      limbs.push_back(static_cast<std::uint32_t>(carry % limb_base));
      carry /= limb_base;
    }
  });
  if (limbs.empty()) return out + '0';
  out += std::to_string(limbs.back());
  // The top limb is written as is and each lower one padded to nine digits, so limbs {5, 1} print
  // as "1000000005".
  for (std::size_t i = limbs.size() - 1; i-- > 0;) {
    const std::string part = std::to_string(limbs[i]);
    out.append(9 - part.size(), '0');
    out += part;
  }
  return out;
}

double big_integer_to_double(std::string_view trimmed, BigInteger form) {
  // Base 10 hands the digit string to the decimal float reader. Other bases fold digits into a
  // double by Horner steps, and a value past the double range becomes infinity through the
  // multiplications.
  if (form.base == 10) return parse_decimal_float(big_integer_digits(trimmed, form));
  double value = 0.0;
  for_each_big_digit(trimmed, form, [&](unsigned multiplier, unsigned digit) { value = value * multiplier + digit; });
  return form.negative ? -value : value;
}

namespace {

// The float grammar from position i on, after `digits` leading digits.
DecimalShape classify_float_tail(std::string_view text, std::size_t i, std::size_t digits) noexcept {
  const std::size_t n = text.size();
  if (text[i] == '.') {
    for (++i; i < n && is_digit(text[i]); ++i) ++digits;
  }
  // At least one digit before or after the point is required, so "." and "-." are None while ".5"
  // and "5." are Float.
  if (digits == 0) return DecimalShape::None;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exponent_start = i;
    while (i < n && is_digit(text[i])) ++i;
    if (i == exponent_start) return DecimalShape::None;
  }
  return i == n ? DecimalShape::Float : DecimalShape::None;
}

}  // namespace

DecimalScan scan_decimal(std::string_view text) noexcept {
  const std::size_t n = text.size();
  std::size_t i = 0;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t first_digit = i;
  std::uint64_t value = 0;  // exact while at most 19 digits have been read
  for (; i < n && is_digit(text[i]); ++i) value = value * 10 + static_cast<unsigned>(text[i] - '0');
  const std::size_t digits = i - first_digit;
  // A non-digit byte sends the rest to the float grammar. Such a text is never Integer, so fits
  // stays false.
  if (i < n) return {classify_float_tail(text, i, digits), false, 0};
  if (digits == 0) return {DecimalShape::None, false, 0};
  // Eighteen digits or fewer are exact without checks, so "-123" becomes -123 here.
  if (digits <= 18) {  // below 10^18, so it fits either sign
    const auto magnitude = static_cast<std::int64_t>(value);
    return {DecimalShape::Integer, true, negative ? -magnitude : magnitude};
  }
  // Long digit runs (leading zeros, or values near the limit) take the checked reader.
  const auto checked = parse_integer(text, 10);
  return {DecimalShape::Integer, checked.has_value(), checked.value_or(0)};
}

DecimalShape classify_decimal(std::string_view text) noexcept { return scan_decimal(text).shape; }

namespace {

// Clinger's fast path: a mantissa of at most 2^53 scaled by 10^k with |k| <= 22
// is one correctly rounded multiplication or division of exact doubles.
// Returns false when the text is outside that range.
bool parse_exact_small_float(std::string_view text, double& out) noexcept {
  static constexpr double powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const std::size_t n = text.size();
  std::size_t i = 0;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::uint64_t mantissa = 0;
  int digits = 0;  // counted from the first non-zero digit
  int scale = 0;   // power of ten to apply to the mantissa
  for (; i < n && is_digit(text[i]); ++i) {
    // Leading zeros do not count toward the digit budget, so "0.000123" gives digits 3, mantissa
    // 123 and scale -6.
    if (digits > 0 || text[i] != '0') ++digits;
    mantissa = mantissa * 10 + static_cast<unsigned>(text[i] - '0');
    // A twentieth significant digit may already have wrapped the mantissa, so the fast path gives
    // up before using it.
    if (digits > 19) return false;
  }
  if (i < n && text[i] == '.') {
    for (++i; i < n && is_digit(text[i]); ++i) {
      if (digits > 0 || text[i] != '0') ++digits;
      mantissa = mantissa * 10 + static_cast<unsigned>(text[i] - '0');
      --scale;
      if (digits > 19) return false;
    }
  }
  // Callers pass text already checked by the float grammar, so only an exponent can remain and
  // every byte after its sign is taken as a digit.
  if (i < n) {  // 'e' or 'E', an optional sign and digits, as the grammar was checked
    ++i;
    bool negative_exponent = false;
    if (text[i] == '+' || text[i] == '-') negative_exponent = text[i++] == '-';
    int exponent = 0;
    for (; i < n; ++i) {
      exponent = exponent * 10 + (text[i] - '0');
      if (exponent > 1000) return false;
    }
    scale += negative_exponent ? -exponent : exponent;
  }
  // Integers up to 2^53 and powers of ten up to 10^22 are exact doubles, so a single multiply or
  // divide rounds correctly. "12.5" gives 125 / 10 = 12.5, while "1e23" has scale 23 and goes to
  // from_chars.
  if (mantissa > (std::uint64_t{1} << 53) || scale < -22 || scale > 22) return false;
  const double m = static_cast<double>(mantissa);
  const double value = scale < 0 ? m / powers_of_ten[-scale] : m * powers_of_ten[scale];
  out = negative ? -value : value;
  return true;
}

}  // namespace

double parse_decimal_float(std::string_view text) noexcept {
  double fast = 0.0;
  if (parse_exact_small_float(text, fast)) return fast;
  // from_chars takes no leading '+'.
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  double value = 0.0;
  const auto [end, error] =
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
  (void)end;
  // On result_out_of_range, from_chars leaves value untouched, so the result is rebuilt: a signed
  // infinity past the largest double, otherwise a zero with the text's sign, as "-1e-400" gives
  // -0.0.
  if (error == std::errc::result_out_of_range) {
    const bool negative = !digits.empty() && digits.front() == '-';
    const double magnitude =
      is_beyond_largest(digits) ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
  }
  return value;
}

}  // namespace velmo
