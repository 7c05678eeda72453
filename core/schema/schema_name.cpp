/*
 * Maps a schema name to a handle. A fixed table of built-in aliases, compared with ASCII case
 * folded, is checked before the registry, so find_schema never reaches a registry entry stored
 * under a built-in alias. selects_entry follows that same order to tell whether an `extends` name
 * would land on a given registry entry. resolve_schema_name turns a miss into an error whose text
 * lists the fixed names plus every other registered name.
 */
#include "schema/schema_name.hpp"

#include <optional>

#include "schema/schema_registry.hpp"
#include "schema/unicode_lower.hpp"

namespace velmo {
namespace {

// Folds only `a`, so `lower` must already be lower case, as every builtin_names entry is: "JSON"
// against "json" matches, but "json" against "JSON" does not.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view lower) noexcept {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    if (c != lower[i]) return false;
  }
  return true;
}

struct BuiltinName {
  std::string_view name;  // lower case
  SchemaKind kind;
};

constexpr BuiltinName builtin_names[] = {
  {"failsafe", SchemaKind::Failsafe},
  {"yaml.org,2002:failsafe", SchemaKind::Failsafe},
  {"json", SchemaKind::Json},
  {"yaml.org,2002:json", SchemaKind::Json},
  {"core", SchemaKind::Core},
  {"yaml.org,2002", SchemaKind::Core},
  {"yamlorg2002", SchemaKind::Core},
  {"yaml1.1", SchemaKind::Yaml11},
  {"yaml11", SchemaKind::Yaml11},
  {"1.1", SchemaKind::Yaml11},
  {"yaml.org,2002:yaml1.1", SchemaKind::Yaml11},
};

SchemaHandle builtin_handle(SchemaKind kind) noexcept {
  switch (kind) {
  case SchemaKind::Failsafe:
    return SchemaHandle::failsafe();
  case SchemaKind::Json:
    return SchemaHandle::json();
  case SchemaKind::Yaml11:
    return SchemaHandle::yaml11();
  case SchemaKind::Core:
  // Core, and Custom, which the table never names, both fall through to the core handle.
  case SchemaKind::Custom:
    break;
  }
  return SchemaHandle::core();
}

std::string unsupported_schema_message(std::string_view name) {
  std::string message = "Unsupported schema '";
  message += name;
  message += "'. Supported: core, json, failsafe, yaml1.1";
  // The four canonical names are already in the fixed text, so only the others are appended, in
  // registry map order, giving for example "..., yaml1.1, 'mine'".
  for (const std::string& registered : schema_names()) {
    if (registered == "failsafe" || registered == "yaml1.1" || registered == "core" ||
      registered == "json") {
      continue;
    }
    message += ", '";
    message += registered;
    message += "'";
  }
  return message;
}

// The built-in schema a name denotes, ignoring ASCII case.
std::optional<SchemaHandle> builtin_schema_for_name(std::string_view name) noexcept {
  for (const BuiltinName& entry : builtin_names) {
    if (equals_ignoring_ascii_case(name, entry.name)) return builtin_handle(entry.kind);
  }
  return std::nullopt;
}

}  // namespace

std::optional<SchemaHandle> find_schema(std::string_view name) {
  if (auto builtin = builtin_schema_for_name(name)) return builtin;
  return lookup_schema_named(name);
}

bool selects_entry(std::string_view extends_name, std::string_view name) {
  // A built-in name is answered from the table before the registry, so it never selects an entry.
  // Tracing "Foo" against entry "Foo": the lowered "foo" differs, so the answer is true unless
  // "foo" is itself registered.
  if (builtin_schema_for_name(extends_name)) return false;
  const std::string lowered = to_lower_unicode(extends_name);
  if (lowered == name) return true;
  if (lookup_schema(lowered)) return false;  // the lower-cased name is another entry, and is asked for first
  return extends_name == name;
}

SchemaNameResult resolve_schema_name(std::string_view name) {
  if (auto found = find_schema(name)) return *found;
  return Error::fixed(ErrorClass::YamlTypeError, unsupported_schema_message(name));
}

}  // namespace velmo
