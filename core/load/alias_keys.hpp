// Keys written as aliases (`*a : 2`): each stands for the node its anchor names at that point of the document,
// the most recent one before it that bears the name, and is a duplicate of another key of its mapping that
// loads alike. The check runs on a finished document, where anchored nodes no longer move.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "load/key_identity.hpp"
#include "tree/node.hpp"

namespace velmo::load {

// `alias_key_offsets`: where each key of the document written as an alias starts, in document order (the
// order a pre-order walk meets them, keys before values). Walks with explicit stacks; the duplicate that comes
// first in the text.
std::optional<DuplicateKey> find_alias_key_duplicate(const Node& root,
                                                          std::span<const std::size_t> alias_key_offsets);

}  // namespace velmo::load
