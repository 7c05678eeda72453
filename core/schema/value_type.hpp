#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "schema/resolved.hpp"

namespace velmo {

// The kinds of value a schema rule names: what a scalar must resolve to.
enum class ValueType : std::uint8_t { Null, Bool, Int, Float, Str };

// "null", "bool", "int", "float", "str": the name messages use.
constexpr std::string_view value_type_name(ValueType type) noexcept {
  switch (type) {
    case ValueType::Null: return "null";
    case ValueType::Bool: return "bool";
    case ValueType::Int: return "int";
    case ValueType::Float: return "float";
    case ValueType::Str: return "str";
  }
  return "str";
}

// The type a definition names, case-sensitively, with the long forms accepted too ("boolean", "integer", "double",
// "string"); nothing for any other text.
constexpr std::optional<ValueType> value_type_named(std::string_view name) noexcept {
  if (name == "null") return ValueType::Null;
  if (name == "bool" || name == "boolean") return ValueType::Bool;
  if (name == "int" || name == "integer") return ValueType::Int;
  if (name == "float" || name == "double") return ValueType::Float;
  if (name == "str" || name == "string") return ValueType::Str;
  return std::nullopt;
}

// Whether a resolved scalar is of the type.
constexpr bool is_of_type(const Resolved& resolved, ValueType type) noexcept {
  switch (type) {
    case ValueType::Null: return resolved.kind() == Resolved::Kind::Null;
    case ValueType::Bool: return resolved.kind() == Resolved::Kind::Bool;
    case ValueType::Int: return resolved.kind() == Resolved::Kind::Int;
    case ValueType::Float: return resolved.kind() == Resolved::Kind::Float;
    case ValueType::Str: return resolved.kind() == Resolved::Kind::Str;
  }
  return false;
}

}  // namespace velmo
