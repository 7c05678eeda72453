// The schema language: a YAML mapping with `extends`, `rules` (pattern rules for plain scalars) and `validate`
// (structural rules), compiled into a CustomSchema.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "errors/load_error.hpp"
#include "schema/custom_schema.hpp"

namespace velmo {

// The compiled definition, or why it is not one: the load driver's own failure (parse error, duplicate key, too
// deep nesting), or a Parse error "YAML parse error: <what the definition breaks>". `extends` names are looked
// up in the schema registry at compile time. A definition being registered as `registered_as` may not extend
// that very name: each new version would hold the one before it, and re-registering would grow a chain of
// versions without end.
std::variant<std::shared_ptr<const CustomSchema>, LoadError> compile_schema(
    std::string_view text, std::optional<std::string_view> registered_as = std::nullopt);

// How a LoadError reads after "Schema parse error: " or "failed to parse data: ": "YAML parse error: ...",
// "duplicate key: <key>", "max depth exceeded (max=1000)".
std::string load_error_text(const LoadError& error);

}  // namespace velmo
