/*
 * Works out the value a scalar node loads as under a schema, and compares two such values. Without
 * a tag, plain text (or a null node) resolves by the schema and any other style is a string. A
 * standard tag resolves the text as its declared kind, unless that tag declares none or the schema
 * is failsafe.
 */
#include "editing/scalar_meaning.hpp"

#include <cmath>

#include "schema/resolve_scalar.hpp"
#include "schema/standard_tag.hpp"

namespace velmo::editing {

std::optional<Resolved> scalar_meaning(const Node& node, const SchemaHandle& schema) {
  const std::string_view text = node.value().view();
  const bool plain = node.is_null() || node.style() == ScalarStyle::Plain;
  const auto untagged = [&] { return plain ? resolve_scalar(schema, text) : Resolved::string(); };
  const Tag* tag = node.tag();
  if (tag == nullptr) return untagged();
  const StandardTag standard = classify_tag(tag->handle, tag->suffix);
  // The non-specific "!" tag makes even plain text a string, skipping schema resolution.
  if (standard == StandardTag::NonSpecific) return Resolved::string();
  const std::optional<Resolved::Kind> kind = declared_kind(standard);
  // A tag that declares no kind, or a failsafe schema, falls back to the untagged reading.
  if (!kind || schema.kind() == SchemaKind::Failsafe) return untagged();
  return resolve_scalar_as(schema, *kind, text);
}

bool same_meaning(const Resolved& a, const Resolved& b) noexcept {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Resolved::Kind::Bool: return a.as_bool() == b.as_bool();
    case Resolved::Kind::Int: return a.as_int() == b.as_int();
    case Resolved::Kind::Float:
      // NaN never equals itself under ==, so two NaNs are matched first.
      return (std::isnan(a.as_float()) && std::isnan(b.as_float())) || a.as_float() == b.as_float();
    case Resolved::Kind::Null:
    case Resolved::Kind::Str: return true;
  }
  return false;
}

bool reads_as_string(const Node& node, const SchemaHandle& schema) {
  if (node.is_null()) return false;
  return node.style() != ScalarStyle::Plain || resolve_scalar(schema, node.value().view()).is_str();
}

}  // namespace velmo::editing
