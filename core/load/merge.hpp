// Merge keys: a mapping entry `<<: *anchor`, `<<: {inline: mapping}` or `<<: [*a, {b: 1}, *c]` is replaced by
// copies of the entries of those mappings that the mapping does not already have.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tree/node.hpp"

namespace velmo::load {

// True for the key `<<` written plain, with no comment, anchor or tag (quoted "<<" is an ordinary key).
bool is_merge_key(const Node& key) noexcept;

// Rewrites the tree in place, in document order:
// - an alias names the most recent node before it that bears its anchor (anchors may be redefined);
// - a mapping is merged once everything in it is, so merges carry through chains (a mapping merging `mid`,
//   which merges `base`, receives `base`'s entries too) and sources are the merged mappings;
// - of the sources, earlier ones win over later ones, and the mapping's own keys win over all merged ones;
//   keys are matched as they load (load::same_loaded_key); merged entries come first, in
//   order, then the mapping's own entries; the `<<` entry goes;
// - a source repeated in one merge value counts once; a value that names no mapping at all (an alias of a
//   scalar or a sequence, a scalar) leaves the `<<` entry as an ordinary entry;
// - merges inside mapping keys are not resolved. Merged-in copies carry no source range.
// Walks, copies and compares with explicit stacks.
//
// Merging copies, so a small text can ask for a huge tree, and it looks at every entry of every source, so it
// can ask for much work. `max_work` bounds the nodes copied and the source entries visited, together: when
// merging would take more, the function returns false and the tree is left partly merged (the caller
// discards it).
bool resolve_merges(Node& root, std::size_t max_work = SIZE_MAX);

// The number of nodes in the tree (keys included), counted up to `limit`: the result is at most limit + 1.
std::size_t count_nodes(const Node& root, std::size_t limit = SIZE_MAX - 1);

}  // namespace velmo::load
