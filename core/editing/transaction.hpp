// Transactions over a document: what the edits inside one change can be put back exactly, without a copy of the
// tree. Each edit made while a transaction is open leaves undo steps (the old node it replaced, the entry it
// removed, where it inserted); a rollback applies them newest first and restores the text state kept at the start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "load/load.hpp"
#include "tree/node.hpp"
#include "tree/shared_text.hpp"

namespace velmo::editing {

struct Document;
class SpliceState;

// Where a node stands: the positions of the entries and items from the root down to it (empty: the root).
using NodePosition = std::vector<std::size_t>;

struct UndoStep {
  enum class Kind : std::uint8_t {
    Restore,     // `value` becomes the node at `at` again
    RestoreKey,  // `key` becomes the key of entry `index` of the mapping at `at` again
    Erase,       // entry or item `index` of the collection at `at` goes (an edit added it)
    Reinsert,    // entry (`key`, `value`) or item `value` goes back in at `index` of the collection at `at`
    Reorder,     // the mapping at `at` was reordered: its entry i came from position `order[i]`
  };
  Kind kind = Kind::Restore;
  NodePosition at;
  std::size_t index = 0;
  Node key;
  Node value;
  std::vector<std::size_t> order;
};

// What a transaction restores besides the tree. The text is shared, the splice pieces copied (they hold only
// what edits wrote).
struct Savepoint {
  std::size_t undo_size = 0;
  std::optional<SharedText> source;
  std::unique_ptr<SpliceState> splice;
  std::uint64_t revision = 0;
  bool dirty = false;
  bool splice_probed = false;
  load::LoadOptions load_options;
  std::uint64_t range_epoch = 0;
  bool reread_ranges = false;
  // The thread that opened the transaction; no thread (the default id) for those an edit opens and closes
  // around its own steps within one call.
  std::thread::id owner;

  Savepoint();
  Savepoint(Savepoint&&) noexcept;
  Savepoint& operator=(Savepoint&&) noexcept;
  ~Savepoint();
};

// Opens a transaction (they nest) on behalf of `owner`. The caller has made sure that `owner` may change the
// document (may_change).
void begin_transaction(Document& doc, std::thread::id owner = {});
// Closes the innermost open transaction: keeps its edits, or puts the document back as it was when the
// transaction began (tree, source, splices, revision, dirty). Does nothing when none is open.
void end_transaction(Document& doc, bool keep);
// The same for a thread's own transaction: closes the innermost one when the open transactions are `owner`'s,
// and returns whether it did (false, and nothing changes, when none is open or they are another thread's).
bool end_transaction_of(Document& doc, bool keep, std::thread::id owner);

// Whether `thread` may change the document: no transaction is open, or the open ones are its own. A transaction
// belongs to the thread that opened it; another thread's edit inside it would be undone by its rollback, and a
// rollback of another thread's would undo its edits.
bool may_change(const Document& doc, std::thread::id thread) noexcept;

// Whether edits record undo steps now.
bool recording(const Document& doc) noexcept;
// Adds the steps of one successful edit (in the order its changes were made).
void record_undo(Document& doc, std::vector<UndoStep>& steps);

// The text state a transaction keeps, as it stands before the tree's ranges move to another base (a flush
// followed, or the text read again).
struct RangeBase {
  std::uint64_t epoch = 0;
  const char* text = nullptr;
  std::size_t size = 0;
  bool dirty = false;
};
RangeBase range_base(const Document& doc) noexcept;
// After such a move, which changes neither the tree's data nor the text it stands for: a transaction that began on
// exactly this tree and text begins now on the moved ranges, so that rolling it back needs no second re-read.
void follow_range_move(Document& doc, const RangeBase& before);

// The tree read anew from the text (`options` as it was read): replaces the root, and splicing starts afresh at
// the next edit. Revision, source and open transactions stay.
void reload_root(Document& doc, Node root, const load::LoadOptions& options);

}  // namespace velmo::editing
