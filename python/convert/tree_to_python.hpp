// Conversion of document trees into plain Python values.
#pragma once

#include <Python.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "schema/schema_handle.hpp"
#include "tree/node.hpp"

namespace velmo::py {

// Aliases may expand to at most max(kMinAliasExpansion, kAliasExpansionPerNode x the nodes of the tree) nodes
// in one conversion; past that the conversion fails. This stops "billion laughs" documents, whose few nodes
// expand exponentially, while documents that reuse anchors normally stay far below the bound.
inline constexpr std::uint64_t kMinAliasExpansion = 1'000'000;
inline constexpr std::uint64_t kAliasExpansionPerNode = 10;

struct ConvertOptions {
  // The whole document, where aliases find their anchors; null: aliases convert to None.
  const Node* anchor_root = nullptr;
  // Collections allowed open at once in the value, aliases expanded (the converted node's own depth is 1);
  // deeper fails with YamlMaxDepthError.
  std::uint64_t max_depth = std::numeric_limits<std::uint64_t>::max();
  // Two keys of one mapping that give the same Python key fail with YamlDuplicateKeyError (null-like keys
  // excepted); otherwise the later value wins.
  bool check_duplicate_keys = false;
  // The text the tree was loaded from, to give errors a line and column; empty when there is none.
  std::string_view source;
  // The index of the tree's document, when it is one of a stream's: errors name it as their `document`.
  std::optional<std::size_t> document;
};

// A new reference to the Python value of `node`, or nullptr with a Python exception set. Plain scalars are
// resolved by `schema`, and standard tags decide the type of tagged ones; an alias expands to a fresh copy of
// the node that last bore its anchor before it. Needs the interpreter lock.
PyObject* tree_to_python(const Node& node, const SchemaHandle& schema, const ConvertOptions& options);

}  // namespace velmo::py
