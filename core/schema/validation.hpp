// Structural validation: a schema's `validate` rules applied to a document tree.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "editing/path.hpp"
#include "errors/load_error.hpp"
#include "load/load.hpp"
#include "schema/resolved.hpp"
#include "schema/resolved_text.hpp"
#include "schema/rule_paths.hpp"
#include "schema/schema_handle.hpp"
#include "schema/validate_rule.hpp"
#include "tree/node.hpp"

namespace velmo {

// Where a violating node starts: line and column both from 1, the column in bytes.
struct SourcePoint {
  std::size_t line = 1;
  std::size_t column = 1;
  friend bool operator==(const SourcePoint&, const SourcePoint&) = default;
};

// One rule not met. `path` names the node ("$", "$.a", "$.items[0]", "$.(complex)") or, for a missing required
// path, is the rule's own path text.
struct Violation {
  std::string path;
  std::string message;
  std::optional<SourcePoint> position;
  std::optional<std::size_t> document;  // from 1, set when the text holds more than one document
  friend bool operator==(const Violation&, const Violation&) = default;
};

// Every violation of `rules` in the tree under `root`, in the order found: first the required paths that lead
// nowhere (rule order), then what a walk of the tree finds (each node before its children, entries and items in
// order; at each node the rules in order). Scalars are resolved with `schema` whatever their style. `source` is
// the text the tree was loaded from; positions are taken from the nodes' source ranges into it.
std::vector<Violation> check_document(const Node& root, std::span<const ValidateRule> rules,
                                      const SchemaHandle& schema, std::string_view source);

// Each document's violations in turn, numbered by their document when there are several.
std::vector<Violation> check_documents(std::span<const Node> roots, std::span<const ValidateRule> rules,
                                       const SchemaHandle& schema, std::string_view source);

// Every document of `text` loaded with `options`, then checked as check_documents does (a text without a
// document as a null root): the violations, or the load's failure. A text that conforms is read in one quick
// pass that builds no tree.
std::variant<std::vector<Violation>, LoadError> load_and_check(std::string_view text,
                                                               const load::LoadOptions& options,
                                                               std::span<const ValidateRule> rules,
                                                               const SchemaHandle& schema);

// Whether `text`, loaded and checked as load_and_check does, certainly conforms, found in one pass over the
// parser's events without building a tree. False when it does not conform, and also whenever that pass leaves
// the answer to the tree: merge keys, aliases, complex or repeated keys, no document, a failed parse.
bool conforms_quickly(std::string_view text, const load::LoadOptions& options, std::span<const ValidateRule> rules,
                      const SchemaHandle& schema);

// "L:C: message" for a violation with a position, "path: message" otherwise, after "document N, " when it
// names its document; joined with "; ".
std::string render_violations(std::span<const Violation> violations);

}  // namespace velmo
