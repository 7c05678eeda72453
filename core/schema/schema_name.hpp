#pragma once

#include <optional>
#include <string_view>
#include <variant>

#include "errors/error.hpp"
#include "schema/schema_handle.hpp"

namespace velmo {

// The handle, or for a name that is neither built in nor registered a
// YamlTypeError with the fixed English text "Unsupported schema '...'...".
using SchemaNameResult = std::variant<SchemaHandle, Error>;

// The one lookup of a schema by name, shared by loads, `extends` and validation by name: built-in names first
// (ASCII case ignored), then the registry under the lower-cased name, then under the name as written.
std::optional<SchemaHandle> find_schema(std::string_view name);

// Whether find_schema(extends_name) would select the registry entry `name` once a schema is registered under it:
// a definition registered as `name` that extends that entry would extend itself.
bool selects_entry(std::string_view extends_name, std::string_view name);

// find_schema, or the error for a name it does not know.
SchemaNameResult resolve_schema_name(std::string_view name);

}  // namespace velmo
