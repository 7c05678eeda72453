// The tags whose meaning is fixed whatever the schema: the standard scalar types and the non-specific "!".
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "schema/resolved.hpp"

namespace velmo {

enum class StandardTag : std::uint8_t { None = 0, Str, Int, Float, Bool, Null, NonSpecific, Other };

// The tag given by `prefix` and `suffix`, as the event parser resolves them ("tag:yaml.org,2002:" + "int"; an
// empty prefix for a verbatim tag, whose suffix is the whole tag) or as a tree keeps them (handle "!!").
constexpr StandardTag classify_tag(std::string_view prefix, std::string_view suffix) noexcept {
  constexpr std::string_view kYamlOrg = "tag:yaml.org,2002:";
  std::string_view name;
  if (prefix == "!!" || prefix == kYamlOrg) {
    name = suffix;
  } else if (prefix.empty() && suffix.starts_with(kYamlOrg)) {
    name = suffix.substr(kYamlOrg.size());
  } else if (prefix == "!" && suffix.empty()) {
    return StandardTag::NonSpecific;
  } else {
    return StandardTag::Other;
  }
  if (name == "str") return StandardTag::Str;
  if (name == "int") return StandardTag::Int;
  if (name == "float") return StandardTag::Float;
  if (name == "bool") return StandardTag::Bool;
  if (name == "null") return StandardTag::Null;
  return StandardTag::Other;
}

// The type a standard scalar tag declares; nothing for None, NonSpecific and Other.
constexpr std::optional<Resolved::Kind> declared_kind(StandardTag tag) noexcept {
  switch (tag) {
    case StandardTag::Str: return Resolved::Kind::Str;
    case StandardTag::Int: return Resolved::Kind::Int;
    case StandardTag::Float: return Resolved::Kind::Float;
    case StandardTag::Bool: return Resolved::Kind::Bool;
    case StandardTag::Null: return Resolved::Kind::Null;
    default: return std::nullopt;
  }
}

// The short form the tag is named by in messages: "!!int".
constexpr std::string_view standard_tag_name(StandardTag tag) noexcept {
  switch (tag) {
    case StandardTag::Str: return "!!str";
    case StandardTag::Int: return "!!int";
    case StandardTag::Float: return "!!float";
    case StandardTag::Bool: return "!!bool";
    case StandardTag::Null: return "!!null";
    case StandardTag::NonSpecific: return "!";
    default: return "";
  }
}

}  // namespace velmo
