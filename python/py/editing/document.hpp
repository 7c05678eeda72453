// The YamlDocument instance: a document tree with the source text it was built from and its editing state.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <optional>

#include "convert/tree_to_python.hpp"
#include "parser/load.hpp"
#include "schema/schema_handle.hpp"
#include "sync/borrow_flag.hpp"
#include "tree/node.hpp"
#include "tree/shared_text.hpp"

namespace velmo::py {

struct YamlDocument {
  SchemaHandle schema;
  Node root;
  std::optional<SharedText> source;
  // The load's limits, which the document's values keep when converted to Python.
  std::uint64_t max_depth = parser::LoadOptions{}.max_depth;
  bool allow_duplicate_keys = false;
  std::uint64_t revision = 0;
  bool dirty = false;
  bool splice_probed = false;
  BorrowFlag borrow;

  YamlDocument(SchemaHandle s, Node r, std::optional<SharedText> src)
      : schema(std::move(s)), root(std::move(r)), source(std::move(src)) {}

  static constexpr const char* kVersion = "1.2";
};

// A new YamlDocument object holding the given state; `options` are those the tree was loaded with.
nanobind::object make_document(SchemaHandle schema, Node root, std::optional<SharedText> source,
                               const parser::LoadOptions& options = {});

// How the document's values convert to Python: with the limits it was loaded with, aliases expanding to the
// anchors of `anchor_root` (null: none), or, in the second form, of the whole document when it may hold any.
ConvertOptions document_convert_options(const YamlDocument& d, const Node* anchor_root);
ConvertOptions document_convert_options(const YamlDocument& d);

// The document behind `self`; raises TypeError for an instance that was never initialised.
YamlDocument& document_of(nanobind::handle self);

// Access held for the length of one call. Taking it never waits: a conflicting borrow raises RuntimeError at once.
class SharedAccess {
 public:
  explicit SharedAccess(YamlDocument& d);
  ~SharedAccess() { flag_.unshare(); }
  SharedAccess(const SharedAccess&) = delete;
  SharedAccess& operator=(const SharedAccess&) = delete;

 private:
  BorrowFlag& flag_;
};

class ExclusiveAccess {
 public:
  explicit ExclusiveAccess(YamlDocument& d);
  ~ExclusiveAccess() { flag_.unexclude(); }
  ExclusiveAccess(const ExclusiveAccess&) = delete;
  ExclusiveAccess& operator=(const ExclusiveAccess&) = delete;

 private:
  BorrowFlag& flag_;
};

// Access for a read of the whole document: shared while no edit is pending, so readers on other threads go on
// meanwhile; exclusive when the read first brings pending edits into the tree and source.
class ReadAccess {
 public:
  explicit ReadAccess(YamlDocument& d) {
    if (d.dirty) {
      exclusive_.emplace(d);
    } else {
      shared_.emplace(d);
    }
  }

 private:
  std::optional<SharedAccess> shared_;
  std::optional<ExclusiveAccess> exclusive_;
};

}  // namespace velmo::py
