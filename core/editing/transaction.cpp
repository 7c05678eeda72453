/*
 * Keeps a document's undo log and savepoints and replays them on rollback. Edits log steps through
 * `record_undo` only while a savepoint is open. `end_transaction` without keep undoes steps newest
 * first down to the savepoint's log length, then restores the source, splice state and flags kept
 * at `begin_transaction`. `follow_range_move` shifts untouched savepoints onto moved ranges, and
 * `reload_root` logs the old root as one step.
 */
#include "editing/transaction.hpp"

#include <utility>

#include "editing/document.hpp"
#include "editing/splice_state.hpp"

namespace velmo::editing {

Savepoint::Savepoint() = default;
Savepoint::Savepoint(Savepoint&&) noexcept = default;
Savepoint& Savepoint::operator=(Savepoint&&) noexcept = default;
Savepoint::~Savepoint() = default;

namespace {

// Each index picks that entry's value in a mapping, or that item otherwise; an empty position
// gives the root.
Node& node_at(Node& root, const NodePosition& at) {
  Node* node = &root;
  for (const std::size_t i : at) node = node->is_mapping() ? &node->pairs()[i].value() : &node->items()[i];
  return *node;
}

void undo_step(Node& root, UndoStep& step) {
  Node& node = node_at(root, step.at);
  switch (step.kind) {
    case UndoStep::Kind::Restore:
      node = std::move(step.value);
      break;
    case UndoStep::Kind::RestoreKey:
      node.pairs().set_key(step.index, std::move(step.key));
      break;
    case UndoStep::Kind::Erase:
      if (node.is_mapping()) {
        node.pairs().erase(step.index);
      } else {
        node.items().erase(step.index);
      }
      break;
    case UndoStep::Kind::Reinsert:
      if (node.is_mapping()) {
        node.pairs().insert_at(step.index, std::move(step.key), std::move(step.value));
      } else {
        node.items().insert(step.index, std::move(step.value));
      }
      break;
    // Inverts the permutation: entry i goes to slot order[i]. With order {2,0,1}, current entries
    // a, b, c become b, c, a, since a had come from position 2.
    case UndoStep::Kind::Reorder: {
      Pairs& pairs = node.pairs();
      std::vector<PairEntry*> back(pairs.size());
      for (std::size_t i = 0; i < back.size(); ++i) back[step.order[i]] = &pairs[i];
      Pairs original;
      original.reserve(pairs.size());
      for (PairEntry* e : back) original.append_distinct(std::move(e->key_in_place()), std::move(e->value()));
      pairs = std::move(original);
      break;
    }
  }
}

}  // namespace

bool recording(const Document& doc) noexcept { return !doc.savepoints.empty(); }

// With no transaction open, it returns and leaves `steps` untouched; otherwise it moves the steps
// into the log and empties `steps`.
void record_undo(Document& doc, std::vector<UndoStep>& steps) {
  if (!recording(doc)) return;
  for (UndoStep& s : steps) doc.undo.push_back(std::move(s));
  steps.clear();
}

bool may_change(const Document& doc, std::thread::id thread) noexcept {
  // Nested transactions open only on their outermost one's thread, so the outermost names the owner.
  return doc.savepoints.empty() || doc.savepoints.front().owner == thread;
}

void begin_transaction(Document& doc, std::thread::id owner) {
  Savepoint s;
  s.owner = owner;
  s.undo_size = doc.undo.size();
  s.source = doc.source;
  // A copy of the splice state, not a shared pointer, so later changes to doc.splice leave the
  // savepoint's own state as it was.
  if (doc.splice) s.splice = std::make_unique<SpliceState>(*doc.splice);
  s.revision = doc.revision;
  s.dirty = doc.dirty;
  s.splice_probed = doc.splice_probed;
  s.load_options = doc.load_options;
  s.range_epoch = doc.range_epoch;
  s.reread_ranges = doc.reread_ranges;
  doc.savepoints.push_back(std::move(s));
}

void end_transaction(Document& doc, bool keep) {
  if (doc.savepoints.empty()) return;
  Savepoint s = std::move(doc.savepoints.back());
  doc.savepoints.pop_back();
  if (!keep) {
    // Only steps past the savepoint's length are undone, newest first; this includes steps from
    // inner transactions that kept their edits, since the log is cleared only when the outermost
    // transaction closes.
    while (doc.undo.size() > s.undo_size) {
      undo_step(doc.root, doc.undo.back());
      doc.undo.pop_back();
    }
    doc.source = std::move(s.source);
    // The restored state takes what the current one found about the same base, so it need not work
    // it out again.
    if (s.splice && doc.splice) s.splice->adopt_findings(*doc.splice);
    doc.splice = std::move(s.splice);
    doc.revision = s.revision;
    doc.dirty = s.dirty;
    doc.splice_probed = s.splice_probed;
    doc.load_options = s.load_options;
    // Inside the transaction the tree's ranges moved to a later base, and the nodes put back keep the old ones:
    // the next edit reads the text again before it trusts any range.
    doc.reread_ranges = s.reread_ranges || doc.range_epoch != s.range_epoch;
  }
  // The outermost transaction closed: nothing can roll back any more.
  if (doc.savepoints.empty()) doc.undo.clear();
}

bool end_transaction_of(Document& doc, bool keep, std::thread::id owner) {
  if (doc.savepoints.empty() || !may_change(doc, owner)) return false;
  end_transaction(doc, keep);
  return true;
}

// Identifies the text by its data pointer and size, not its bytes, together with the epoch and the
// dirty flag.
RangeBase range_base(const Document& doc) noexcept {
  RangeBase b;
  b.epoch = doc.range_epoch;
  if (doc.source) {
    b.text = doc.source->view().data();
    b.size = doc.source->size();
  }
  b.dirty = doc.dirty;
  return b;
}

// Only savepoints whose kept state matches `before` field by field, with no undo step and no
// revision change since they began, move onto the current source and a fresh copy of the splice
// state; any other keeps its own.
void follow_range_move(Document& doc, const RangeBase& before) {
  for (Savepoint& s : doc.savepoints) {
    const RangeBase kept = s.source ? RangeBase{s.range_epoch, s.source->view().data(), s.source->size(), s.dirty}
                                    : RangeBase{s.range_epoch, nullptr, 0, s.dirty};
    if (kept.epoch != before.epoch || kept.text != before.text || kept.size != before.size ||
        kept.dirty != before.dirty || s.undo_size != doc.undo.size() || s.revision != doc.revision) {
      continue;
    }
    s.splice = doc.splice ? std::make_unique<SpliceState>(*doc.splice) : nullptr;
    s.source = doc.source;
    s.dirty = doc.dirty;
    s.range_epoch = doc.range_epoch;
  }
}

void reload_root(Document& doc, Node root, const load::LoadOptions& options) {
  // The old root becomes a Restore step at the empty position, so a rollback puts the whole tree
  // back; clearing `splice` and `splice_probed` makes the next edit start splicing afresh.
  Node old = std::exchange(doc.root, std::move(root));
  if (recording(doc)) {
    UndoStep step;
    step.kind = UndoStep::Kind::Restore;
    step.value = std::move(old);
    doc.undo.push_back(std::move(step));
  }
  doc.load_options = options;
  doc.splice.reset();
  doc.splice_probed = false;
  doc.reread_ranges = false;
}

}  // namespace velmo::editing
