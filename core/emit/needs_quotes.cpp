#include "emit/needs_quotes.hpp"

#include "schema/resolve_scalar.hpp"

namespace velmo {
namespace {

constexpr bool is_ascii_unprintable(unsigned char c) noexcept { return c < 0x20 || c == 0x7F; }

// Also the line and paragraph separators, which YAML 1.1 readers take as line breaks.
constexpr bool is_unprintable_code_point(char32_t cp) noexcept {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xA0 || cp == 0xFEFF || cp == 0x2028 ||
       cp == 0x2029 || (cp & 0xFFFE) == 0xFFFE;
}

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// `t` equals `lower_word` ignoring ASCII case.
bool equals_ignoring_case(std::string_view t, std::string_view lower_word) noexcept {
  if (t.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i] >= 'A' && t[i] <= 'Z' ? static_cast<char>(t[i] + ('a' - 'A')) : t[i];
    if (c != lower_word[i]) return false;
  }
  return true;
}

// Advances `i` over characters of `set` and '_'; returns how many digits it passed.
template <class Set>
std::size_t skip_digits(std::string_view t, std::size_t& i, Set set) noexcept {
  std::size_t digits = 0;
  for (; i < t.size() && (set(t[i]) || t[i] == '_'); ++i) digits += t[i] != '_';
  return digits;
}

// "[0-9]{lo,hi}" at `i`.
bool take_digits(std::string_view t, std::size_t& i, std::size_t lo, std::size_t hi) noexcept {
  std::size_t n = 0;
  while (i < t.size() && n < hi && is_digit(t[i])) ++i, ++n;
  return n >= lo;
}

// The time part of a YAML 1.1 timestamp after the date and its separator:
// hh:mm:ss, an optional fraction, then an optional zone ("Z", "+5", "-05:00") after optional blanks.
bool is_timestamp_time(std::string_view t, std::size_t i) noexcept {
  if (!take_digits(t, i, 1, 2) || i >= t.size() || t[i++] != ':' || !take_digits(t, i, 2, 2) || i >= t.size() ||
      t[i++] != ':' || !take_digits(t, i, 2, 2)) {
    return false;
  }
  if (i < t.size() && t[i] == '.') {
    for (++i; i < t.size() && is_digit(t[i]); ++i) {}
  }
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  if (i == t.size()) return true;
  if (t[i] == 'Z') return i + 1 == t.size();
  if (t[i] != '+' && t[i] != '-') return false;
  ++i;
  if (!take_digits(t, i, 1, 2)) return false;
  if (i < t.size() && t[i] == ':') {
    ++i;
    if (!take_digits(t, i, 2, 2)) return false;
  }
  return i == t.size();
}

// A YAML 1.1 timestamp: 2001-12-14, or a date with a time such as 2001-12-14t21:59:43.10-05:00.
bool is_timestamp(std::string_view t) noexcept {
  std::size_t i = 0;
  if (!take_digits(t, i, 4, 4) || i == t.size() || t[i++] != '-' || !take_digits(t, i, 1, 2) || i == t.size() ||
      t[i++] != '-' || !take_digits(t, i, 1, 2)) {
    return false;
  }
  if (i == t.size()) return true;
  if (t[i] == 'T' || t[i] == 't') return is_timestamp_time(t, i + 1);
  if (t[i] != ' ' && t[i] != '\t') return false;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  return is_timestamp_time(t, i);
}

// Numbers of the YAML 1.1 types and of readers that take underscores in 1.2 (ruamel.yaml): digits with '_',
// 0b/0o/0x integers, sexagesimal numbers (1:20, 1:20.5), floats without a core form (1_0e5, +.inf), and
// integers of any size. Generous where the readers differ: quoting a string that no reader would take as a
// number costs nothing.
bool is_number_beyond_core(std::string_view t) noexcept {
  std::size_t i = 0;
  if (t[0] == '+' || t[0] == '-') ++i;
  if (i == t.size()) return false;
  if (t[i] == '.') {
    const std::string_view rest = t.substr(i);
    if (equals_ignoring_case(rest, ".inf") || equals_ignoring_case(rest, ".nan")) return true;
    if (i + 1 == t.size() || !(is_digit(t[i + 1]) || t[i + 1] == '_')) return false;  // ._5 is 0.5 in YAML 1.1
  } else if (!is_digit(t[i])) {
    return false;
  }
  if (t[i] == '0' && i + 1 < t.size()) {
    // A prefix and at least one digit or '_' (a reader that takes "0x_" fails on it: quoted all the same).
    const char base = t[i + 1];
    std::size_t j = i + 2;
    if (base == 'b' || base == 'B') {
      skip_digits(t, j, [](char c) { return c == '0' || c == '1'; });
    } else if (base == 'o' || base == 'O') {
      skip_digits(t, j, [](char c) { return c >= '0' && c <= '7'; });
    } else if (base == 'x' || base == 'X') {
      skip_digits(t, j, [](char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); });
    } else {
      j = i;  // no prefix: read as decimal below
    }
    if (j != i) return j == t.size() && j > i + 2;
  }
  const std::size_t whole = skip_digits(t, i, is_digit);
  if (i == t.size()) return true;
  if (t[i] == '-' && i == 4 && whole == 4) return is_timestamp(t);
  while (t[i] == ':') {  // sexagesimal: base 60 groups of one or two digits
    ++i;
    if (!take_digits(t, i, 1, 2)) return false;
    if (i == t.size()) return true;
  }
  if (t[i] == '.') {
    ++i;
    skip_digits(t, i, is_digit);
    if (i == t.size()) return true;
  }
  if (t[i] != 'e' && t[i] != 'E') return false;
  ++i;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  return take_digits(t, i, 1, std::string_view::npos) && i == t.size();
}

// Texts that the core schema reads as strings but YAML 1.1 readers (our yaml1.1 schema, PyYAML) or ruamel.yaml
// read as something else: booleans in any letter case (y, n, yes, no, on, off, true, false), the value and merge
// indicators "=" and "<<", timestamps, and the numbers above. Only a text starting with one of a few characters
// can be one.
bool is_typed_beyond_core(std::string_view t) noexcept {
  switch (t.front()) {
  case 'y':
  case 'Y':
    return t.size() == 1 || equals_ignoring_case(t, "yes");
  case 'n':
  case 'N':
    return t.size() == 1 || equals_ignoring_case(t, "no");
  case 'o':
  case 'O':
    return equals_ignoring_case(t, "on") || equals_ignoring_case(t, "off");
  case 't':
  case 'T':
    return equals_ignoring_case(t, "true");
  case 'f':
  case 'F':
    return equals_ignoring_case(t, "false");
  case '=':
    return t.size() == 1;
  case '<':
    return t == "<<";
  case '+':
  case '-':
  case '.':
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
    return is_number_beyond_core(t);
  default:
    return false;
  }
}

// Code point of the UTF-8 sequence at text[i] (i at a byte >= 0x80) and its
// length; a malformed sequence gives length 1 and a harmless code point.
struct Sequence {
  char32_t cp;
  std::size_t length;
};

Sequence decode_at(std::string_view text, std::size_t i) noexcept {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  char32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, cp = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, cp = lead & 0x0F;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, cp = lead & 0x07;
  else return {'?', 1};
  if (text.size() - i < length) return {'?', 1};
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {'?', 1};
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  return {cp, length};
}

bool has_unprintable(std::string_view text) noexcept {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (is_ascii_unprintable(c)) return true;
      ++i;
      continue;
    }
    const Sequence s = decode_at(text, i);
    if (is_unprintable_code_point(s.cp)) return true;
    i += s.length;
  }
  return false;
}

}  // namespace

bool needs_quotes(std::string_view text) noexcept {
  if (!resolve_core_scalar(text).is_str()) return true;  // includes the empty text
  if (text.front() == ' ' || text.back() == ' ') return true;
  if (is_typed_beyond_core(text)) return true;
  return has_unprintable(text);
}

bool needs_quotes(std::string_view text, const SchemaHandle& schema) {
  if (needs_quotes(text)) return true;
  // Every text the core schema and YAML 1.1 read as strings is one under these too.
  if (schema.kind() == SchemaKind::Core || schema.kind() == SchemaKind::Failsafe) return false;
  return !resolve_scalar(schema, text).is_str();
}

}  // namespace velmo
