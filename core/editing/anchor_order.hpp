// Anchors ahead of their aliases. Read from text, an alias names the latest node before it that carries its
// anchor; an edit that changes the order of nodes (a sort, a move) must leave every alias naming the node it
// named, or the text does not read back, or reads back as other data.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "editing/path.hpp"
#include "tree/node.hpp"

namespace velmo::editing {

// After the entries of `mapping` (inside `root`) were reordered, entry i coming from entry order[i]: where an
// alias now comes before the one node in the document that carries its anchor, that node takes the alias's place
// and an alias to it takes the node's, as the text is read. Returns the detail of the refusal when an alias
// would name another node than before, or an anchored key would have to move; `swapped` says whether nodes moved.
std::optional<EditError> keep_anchors_first(const Node& root, Node& mapping, std::span<const std::size_t> order,
                                            bool& swapped);

// For each alias inside `node` that names a node outside it: the name, and how many nodes carrying that name
// come before `node` in document order (which of them the alias names).
using AliasBindings = std::vector<std::pair<std::string, std::size_t>>;
AliasBindings outside_bindings(const Node& root, const Node& node);

// The refusal of a move after which the aliases of the moved node, now `node`, would name other nodes than the
// `before` bindings say, or none.
std::optional<EditError> bindings_kept(const Node& root, const Node& node, const AliasBindings& before);

}  // namespace velmo::editing
