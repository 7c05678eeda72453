// The state of an editable document: its tree, the text it was loaded from and what edits have done to both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "editing/transaction.hpp"
#include "load/load.hpp"
#include "schema/schema_handle.hpp"
#include "tree/node.hpp"
#include "tree/shared_text.hpp"

namespace velmo::editing {

class SpliceState;

struct Document {
  Node root;
  // The text the tree corresponds to once pending edits are flushed; absent for a tree built from values.
  std::optional<SharedText> source;
  // Edits so far as splices of `source` (see splice_state.hpp); null once splicing is given up.
  std::unique_ptr<SpliceState> splice;
  std::uint64_t revision = 0;   // one more for every successful edit
  bool dirty = false;           // edits not yet flushed into `source`
  bool splice_probed = false;   // the first edit has decided whether this document is spliced
  // How the tree was loaded, and which document of `source` it is: re-reading the text must give the same tree.
  load::LoadOptions load_options;
  // The schema the text is read with: it decides which texts a new value may be written plain in, and which tag
  // or style changes would change what the document holds.
  SchemaHandle schema;
  std::size_t stream_index = 0;
  bool stream_has_many = false;  // `source` holds other documents too
  // Open transactions, innermost last, and the undo steps of the edits made inside them.
  std::vector<Savepoint> savepoints;
  std::vector<UndoStep> undo;
  // Counts the times the tree's ranges were moved to a new base: a rollback across such a move must read the text
  // again to find them.
  std::uint64_t range_epoch = 0;
  bool reread_ranges = false;  // set by such a rollback

  Document(Node r, std::optional<SharedText> s);
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();
};

}  // namespace velmo::editing
