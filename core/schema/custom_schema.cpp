#include "schema/custom_schema.hpp"

#include <limits>

#include <re2/re2.h>

#include "schema/number_text.hpp"
#include "schema/resolve_scalar.hpp"
#include "text/unicode.hpp"

namespace velmo {
namespace {

// Whether every match of the pattern starts at the beginning of the text: it opens with '^', not repeated in a way
// that allows none of it ("^*", "^?", "^{0,2}"), and has no '|' outside parentheses. Anything this scan cannot
// read with certainty answers no.
bool anchored_at_start(std::string_view pattern) noexcept {
  if (pattern.empty() || pattern.front() != '^') return false;
  if (pattern.size() > 1 && (pattern[1] == '*' || pattern[1] == '?' || pattern[1] == '{')) return false;
  int depth = 0;
  for (std::size_t i = 1; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      if (i + 1 < pattern.size() && pattern[i + 1] == 'Q') return false;  // quoted run: not worth reading
      ++i;
    } else if (c == '[') {
      // A class: a ']' right after "[" or "[^" is a member; "[:name:]" and escapes may hold ']' too.
      std::size_t j = i + 1;
      if (j < pattern.size() && pattern[j] == '^') ++j;
      if (j < pattern.size() && pattern[j] == ']') ++j;
      for (; j < pattern.size() && pattern[j] != ']'; ++j) {
        if (pattern[j] == '\\') {
          ++j;
        } else if (pattern[j] == '[' && j + 1 < pattern.size() && pattern[j + 1] == ':') {
          const std::size_t close = pattern.find(":]", j + 2);
          if (close == std::string_view::npos) return false;
          j = close + 1;
        }
      }
      if (j >= pattern.size()) return false;
      i = j;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth < 0) return false;
    } else if (c == '|' && depth == 0) {
      return false;
    }
  }
  return depth == 0;
}

constexpr std::string_view true_words[] = {"y", "Y", "yes", "Yes", "YES", "on", "On", "ON", "true", "True", "TRUE"};
constexpr std::string_view false_words[] = {"n",   "N",   "no",    "No",    "NO",   "off",
                                            "Off", "OFF", "false", "False", "FALSE"};

template <std::size_t N>
bool is_one_of(std::string_view t, const std::string_view (&words)[N]) noexcept {
  for (std::string_view word : words) {
    if (t == word) return true;
  }
  return false;
}

bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) noexcept {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    if (c != lower[i]) return false;
  }
  return true;
}

// The integer whose digits, perhaps signed, start `at` bytes into `t`; beyond 64 bits too.
std::optional<Resolved> integer_from(std::string_view t, std::size_t at, unsigned base) noexcept {
  const std::string_view digits = t.substr(at);
  if (const auto value = parse_integer(digits, base)) return Resolved::integer(*value);
  if (!is_integer_text(digits, base)) return std::nullopt;
  const bool sign = digits[0] == '+' || digits[0] == '-';
  return Resolved::big_integer(
      {static_cast<std::uint8_t>(base), static_cast<std::uint8_t>(at + (sign ? 1 : 0)), digits[0] == '-'});
}

std::optional<Resolved> convert_int(std::string_view t) noexcept {
  if (t.size() >= 2 && t[0] == '0') {
    unsigned base = 0;
    switch (t[1]) {
    case 'x':
    case 'X':
      base = 16;
      break;
    case 'o':
    case 'O':
      base = 8;
      break;
    case 'b':
    case 'B':
      base = 2;
      break;
    default:
      break;
    }
    // The sign may follow the prefix: "0x-1F" is -31.
    if (base != 0) {
      if (auto value = integer_from(t, 2, base)) return value;
    }
  }
  return integer_from(t, 0, 10);
}

std::optional<Resolved> convert_float(std::string_view t) noexcept {
  if (classify_decimal(t) != DecimalShape::None) return Resolved::floating(parse_decimal_float(t));
  bool negative = false;
  std::string_view word = t;
  if (!word.empty() && (word.front() == '+' || word.front() == '-')) {
    negative = word.front() == '-';
    word.remove_prefix(1);
  }
  if (equals_ignoring_ascii_case(word, "inf") || equals_ignoring_ascii_case(word, "infinity")) {
    const double infinity = std::numeric_limits<double>::infinity();
    return Resolved::floating(negative ? -infinity : infinity);
  }
  if (equals_ignoring_ascii_case(word, "nan")) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return Resolved::floating(negative ? -nan : nan);
  }
  return std::nullopt;
}

}  // namespace

std::optional<Resolved> convert_by_type(ValueType type, std::string_view t) noexcept {
  switch (type) {
  case ValueType::Null:
    return Resolved::null();
  case ValueType::Bool:
    if (is_one_of(t, true_words)) return Resolved::boolean(true);
    if (is_one_of(t, false_words)) return Resolved::boolean(false);
    return std::nullopt;
  case ValueType::Int:
    return convert_int(t);
  case ValueType::Float:
    return convert_float(t);
  case ValueType::Str:
    return Resolved::string();
  }
  return std::nullopt;
}

std::variant<SchemaRule, std::string> SchemaRule::compile(std::string_view pattern, ValueType type) {
  RE2::Options options;  // UTF-8, Perl-like syntax
  options.set_log_errors(false);
  auto regex = std::make_unique<const RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
  if (!regex->ok()) return regex->error();
  SchemaRule rule(std::move(regex), type);
  if (anchored_at_start(pattern)) {
    std::string min;
    std::string max;
    // Every match is a prefix m of the text with min <= m <= max; a non-empty min rules out the empty match,
    // so m's first byte, which is the text's, lies between theirs.
    if (rule.regex_->PossibleMatchRange(&min, &max, 4) && !min.empty() && !max.empty()) {
      rule.first_byte_known_ = true;
      rule.first_byte_low_ = static_cast<unsigned char>(min.front());
      rule.first_byte_high_ = static_cast<unsigned char>(max.front());
    }
  }
  return rule;
}

SchemaRule::SchemaRule(std::unique_ptr<const RE2> regex, ValueType type) noexcept
    : regex_(std::move(regex)), type_(type) {}
SchemaRule::SchemaRule(SchemaRule&&) noexcept = default;
SchemaRule& SchemaRule::operator=(SchemaRule&&) noexcept = default;
SchemaRule::~SchemaRule() = default;

bool SchemaRule::matches(std::string_view text) const noexcept {
  if (first_byte_known_) {
    if (text.empty()) return false;
    const auto first = static_cast<unsigned char>(text.front());
    if (first < first_byte_low_ || first > first_byte_high_) return false;
  }
  return regex_->Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED, nullptr, 0);
}

std::string_view SchemaRule::pattern() const noexcept { return regex_->pattern(); }

CustomSchema::CustomSchema(std::optional<SchemaHandle> base, std::vector<SchemaRule> rules,
                           std::vector<ValidateRule> validate) noexcept
    : base_(std::move(base)), rules_(std::move(rules)), validate_(std::move(validate)) {}

CustomSchema::~CustomSchema() {
  std::optional<SchemaHandle> next = std::move(base_);
  base_.reset();
  while (next && next->kind() == SchemaKind::Custom) {
    std::shared_ptr<const CustomSchema> base = next->shared_custom_schema();
    next.reset();
    // Another holder keeps the base (and its own bases) alive: dropping ours ends nothing further.
    if (base.use_count() != 1) break;
    next = std::move(base->base_);
    base->base_.reset();
    // `base` goes here with an empty base of its own.
  }
}

Resolved CustomSchema::resolve(std::string_view text) const {
  const std::string_view t = text::trim_white_space_quick(text);
  for (const SchemaRule& rule : rules_) {
    if (!rule.matches(t)) continue;
    if (const auto value = convert_by_type(rule.type(), t)) return *value;
    return Resolved::string();
  }
  if (!base_ || base_->kind() == SchemaKind::Failsafe) return Resolved::string();
  return resolve_scalar(*base_, text);
}

}  // namespace velmo
