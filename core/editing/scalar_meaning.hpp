// What a scalar of a document reads as, so that an edit can tell whether a change of its look changes its value.
#pragma once

#include <optional>

#include "schema/resolved.hpp"
#include "schema/schema_handle.hpp"
#include "tree/node.hpp"

namespace velmo::editing {

// The value a scalar or null node loads as under `schema`: an untagged plain text by the schema's rules, quoted
// and block texts as strings, a standard scalar tag's type by that type's rules, "!" as a string (a null node
// counts as an empty plain text). Nothing when a standard tag declares a type its text does not have. Other
// tags decide nothing here (a custom type's handler may still claim the value).
std::optional<Resolved> scalar_meaning(const Node& node, const SchemaHandle& schema);

// The same value: the same kind and, for booleans and numbers, the same value (any NaN equals any other; a
// string's value is its text, which the caller compares where it may differ).
bool same_meaning(const Resolved& a, const Resolved& b) noexcept;

// Whether an untagged scalar loads as a string: quoted and block scalars always, plain ones where the schema
// reads their text as one.
bool reads_as_string(const Node& node, const SchemaHandle& schema);

}  // namespace velmo::editing
