#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "schema/resolved.hpp"
#include "schema/schema_handle.hpp"
#include "schema/validate_rule.hpp"
#include "schema/value_type.hpp"

namespace re2 {
class RE2;
}

namespace velmo {

// One scalar rule of a custom schema: texts in which the pattern occurs are read as `type`. The pattern is
// compiled once; matching allocates nothing and may run on several threads at once.
class SchemaRule {
public:
  // The compiled rule, or the engine's description of why the pattern does not compile.
  static std::variant<SchemaRule, std::string> compile(std::string_view pattern, ValueType type);

  SchemaRule(SchemaRule&&) noexcept;
  SchemaRule& operator=(SchemaRule&&) noexcept;
  ~SchemaRule();

  // Whether the pattern occurs anywhere in `text` (^ and $ anchor at its ends).
  bool matches(std::string_view text) const noexcept;
  ValueType type() const noexcept { return type_; }
  std::string_view pattern() const noexcept;

private:
  SchemaRule(std::unique_ptr<const re2::RE2> regex, ValueType type) noexcept;

  std::unique_ptr<const re2::RE2> regex_;
  ValueType type_;
  // For a pattern whose every match starts at the beginning of the text and is not empty: the range its first
  // byte lies in, so most texts are turned away without entering the engine.
  bool first_byte_known_ = false;
  unsigned char first_byte_low_ = 0;
  unsigned char first_byte_high_ = 0xFF;
};

// A schema defined by a user: scalar rules tried in order over a base schema, and structural rules for
// validation. Immutable once built; shared by the registry, every handle to it and every schema extending it.
class CustomSchema {
public:
  CustomSchema(std::optional<SchemaHandle> base, std::vector<SchemaRule> rules,
               std::vector<ValidateRule> validate) noexcept;
  // Releases a chain of bases one link at a time, so a long chain does not recurse as deep as it is long.
  ~CustomSchema();
  CustomSchema(const CustomSchema&) = delete;
  CustomSchema& operator=(const CustomSchema&) = delete;

  // Meaning of a plain scalar's text: the first rule whose pattern occurs in the trimmed text reads it by the
  // rule's type (Str with the text as given when that reading fails); without a matching rule, the base decides
  // (a failsafe or absent base gives Str). Safe to call from several threads at once.
  Resolved resolve(std::string_view text) const;

  const std::optional<SchemaHandle>& base() const noexcept { return base_; }
  const std::vector<SchemaRule>& rules() const noexcept { return rules_; }
  const std::vector<ValidateRule>& validate() const noexcept { return validate_; }

private:
  // Mutable only for the destructor, which takes the base out of a base it holds the last reference to.
  mutable std::optional<SchemaHandle> base_;
  std::vector<SchemaRule> rules_;
  std::vector<ValidateRule> validate_;
};

// The trimmed text `t` read as a value of `type` the way a matching rule reads it; nothing when it is not one.
std::optional<Resolved> convert_by_type(ValueType type, std::string_view t) noexcept;

}  // namespace velmo
