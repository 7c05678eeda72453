#pragma once

#include <optional>
#include <string_view>

#include "schema/resolved.hpp"
#include "schema/schema_handle.hpp"

namespace velmo {

// Meaning of a plain scalar's text under a schema. Never fails: text that the
// schema does not recognise is Str. Called once per plain scalar on every
// load, so the built-in schemas dispatch on the first byte, allocate nothing
// and trim white space in two byte tests for ASCII text.
Resolved resolve_scalar(const SchemaHandle& schema, std::string_view text);

// The meaning of a text that a tag declares to be of type `kind` (the text's style does not matter): the text
// read by the schema's own rules as that type, or nothing when those rules do not read it as one. Str takes
// any text; Float also takes an integer text (a decimal one beyond 64 bits too). Failsafe knows only strings, so
// under it every other kind is nothing.
std::optional<Resolved> resolve_scalar_as(const SchemaHandle& schema, Resolved::Kind kind, std::string_view text);

// The core schema alone; also the test behind quoting and float writing.
Resolved resolve_core_scalar(std::string_view text) noexcept;

}  // namespace velmo
