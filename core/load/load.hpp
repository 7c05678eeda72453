// The load driver: YAML text to document trees.
//
// The whole text goes through the event parser in one pass and its events through a TreeBuilder; merge keys are
// resolved afterwards when asked. Errors come back as values, in this order of precedence: a parse failure,
// then the last duplicate key (with the position of its later occurrence), then a too deep nesting, then merges
// that would take more work than the text's size allows.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "errors/load_error.hpp"
#include "events/event.hpp"
#include "tree/node.hpp"
#include "tree/shared_text.hpp"

namespace velmo::load {

struct LoadOptions {
  bool resolve_merges = false;
  // Open collections allowed at once: the top-level collection is depth 1; scalars and aliases do not count.
  std::uint64_t max_depth = 1000;
  bool allow_duplicate_keys = false;
  // load_one refuses a text holding more than one document (ExtraDocument, at the second one's start) instead
  // of giving the last document's root.
  bool single_document = false;
};

using LoadOneResult = std::variant<Node, LoadError>;
using LoadAllResult = std::variant<std::vector<Node>, LoadError>;

// The document's root (the last document's, unless `single_document` refuses a second), or Null for a text
// without one (white space and comments only). Scalars that stand verbatim in `source` share its buffer, so the
// tree keeps it alive.
LoadOneResult load_one(const SharedText& source, const LoadOptions& options);
// One root per document; a text without any document (white space and comments only) gives no roots.
LoadAllResult load_all(const SharedText& source, const LoadOptions& options);

// The same over a borrowed text: it is copied once into a shared buffer that the tree's texts point into.
LoadOneResult load_one(std::string_view text, const LoadOptions& options);
LoadAllResult load_all(std::string_view text, const LoadOptions& options);

// The error a parse failure of the event parser loads as: "YAML parse error: " and its positioned message.
LoadError parse_failure(const events::ParseError& error);
// The errors of a second document's start in a single-document load, and of an alias inside its anchored node,
// at byte `offset` of `text`.
LoadError extra_document(std::string_view text, std::size_t offset);
LoadError recursive_alias(std::string_view name, std::string_view text, std::size_t offset);

// Tree positions are 32-bit byte offsets, so a text longer than a shared text can hold is refused before it is
// copied or parsed: the error it loads as, or nothing when the text fits.
std::optional<LoadError> oversized_source(std::string_view text);

}  // namespace velmo::load
