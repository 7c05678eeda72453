// A node that replaces another takes the old one's look where that keeps its value.
#pragma once

#include "schema/schema_handle.hpp"
#include "tree/node.hpp"

namespace velmo::editing {

// `fresh` with the comment and anchor of `old` when both are of one kind, and with what else of the old look
// leaves `fresh` reading back, under `schema`, as the value it holds:
// - collections keep a flow style;
// - a string over a quoted string takes the old quotes; a string with a line break over a literal or folded
//   scalar stays a block scalar (unless its trailing breaks need "+"), and so does a one-word string; a number,
//   boolean or null (an untagged plain text the schema reads as one) stays plain;
// - the old tag, unless `fresh` has one of its own (a custom type's value), when the value still satisfies it:
//   a standard scalar tag must declare what `fresh` reads as, "!" needs a string that YAML 1.1 readers also
//   take as one, other tags of yaml.org are dropped from scalars; any other tag stays.
Node carry_over(Node fresh, const Node& old, const SchemaHandle& schema);

}  // namespace velmo::editing
