// The machinery every edit shares: the chain of nodes from the root to the target, the Editor that pairs a tree
// change with the splices saying the same of the text, and the ways an entry's or item's lines are written anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "editing/document.hpp"
#include "editing/path.hpp"
#include "editing/region.hpp"
#include "editing/splice_state.hpp"
#include "editing/text_layout.hpp"
#include "editing/transaction.hpp"
#include "serializer/serialize_options.hpp"
#include "tree/node.hpp"

namespace velmo::editing {

// An edit's failure of this kind.
EditError failure(EditError::Kind kind, std::string payload = {});

// Texts longer than this keep their edits in the tree only: offsets into them would not fit the tree's ranges.
constexpr std::size_t kMaxSplicedBytes = std::size_t{1} << 31;

// One node on the way from the root to an edit's target, and how its parent holds it.
struct Link {
  Node* node = nullptr;
  Node* parent = nullptr;  // null for the root
  std::size_t index = 0;   // the entry's or item's position in the parent
};

using Chain = std::vector<Link>;

std::size_t item_position(std::int64_t index, std::size_t size) noexcept;

bool in_range(std::int64_t index, std::size_t size) noexcept;

// The first entry whose key is a scalar with this text. A mapping loaded without duplicate keys holds each text
// once, so its index finds the common plain key without a scan.
std::optional<std::size_t> key_position(const Node& mapping, std::string_view text, bool unique_texts);

// The key a path names when an edit writes it: plain where it reads back as the same text in every reader and
// under `schema`, the document's, else double-quoted (keys made of line breaks, tabs, or words such as "yes" or
// "1").
Node new_key_node(std::string_view text, const SchemaHandle& schema);

// Follows the first `count` segments of `path` from `root`; aliases are never followed.
std::variant<Chain, EditError> walk(Node& root, const Path& path, std::size_t count, bool unique_texts);

// The first anchor inside `removed` (its own anchor aside when `keep_own`) that an alias of the document still
// names, or none: removing it would leave the alias without a node, and the text could not be read back.
// The anchors of `node` and of the nodes inside it (its own left out when `keep_own`).
std::vector<std::string_view> anchors_inside(const Node& node, bool keep_own);
std::optional<std::string> anchor_in_use(const Node& root, const Node& removed, bool keep_own);

// Inside a flow collection everything is written in flow style: a new value placed there takes that style, so
// that the tree says what the text holds.
void written_in_flow(Node& node);

// The root as it is written: an empty plain scalar would write as nothing (its comment aside), which reads back as
// no document at all, so it is written as null (in `scratch`, with its comment), which reads back as the same value.
const Node& root_to_write(const Node& root, Node& scratch);

// Whether one of the first `count` nodes of the chain is a flow collection.
bool inside_flow(const Chain& chain, std::size_t count);

// The node whose standalone comment the lines written for `node` would start with: its own, or, through block
// collections without metadata, that of their first key or item. Such a comment stands above the lines an edit
// replaces, and stays there.
const Node* leading_comment_holder(const Node* node);

// The document's root written over `place` of the base of `state`, as the lines that replace it (with what the
// first line keeps before the root: a "---" marker, a byte-order mark). Its standalone comment, when
// `comment_stays`, stands above those lines already and is not written again. `stream_index`: the document's
// index in the stream, whose %TAG directives its tags are written under.
std::variant<std::string, SerializeError> render_root(Node& root, SpliceState& state, std::size_t stream_index,
                                                      const Place& place, const TextLayout& layout,
                                                      bool comment_stays, const FlowLayouts* flow_lines = nullptr);

// One edit of one document: the tree change with the splices that say the same of the text.
class Editor {
 public:
  explicit Editor(Document& doc) : doc_(doc) { ensure_splice_state(); }

  // The first edit decides whether the document is spliced: whenever it keeps a source that fits the tree's
  // ranges, whatever its layout.
  void ensure_splice_state();

  // After a flush: the ranges move to where their bytes went in the joined text; nodes inside lines that edits
  // wrote lose theirs until a re-read needs them.
  void follow_flush();

  // Whether this edit writes its lines as splices. Otherwise the tree changes alone, and the next flush writes
  // the document's lines anew.
  bool splicing() const noexcept { return doc_.splice != nullptr && !give_up_ && !doc_.splice->rewrites_document(); }
  SpliceState& state() { return *doc_.splice; }

  // Makes the current text the base and gives every node its range in it. Done at most once per edit: after a
  // flush, or when the lines to replace were written by an earlier edit.
  bool rebase();

  Regions regions() { return Regions(state()); }

  // Keys are found by the mapping's index where each text is held once (no duplicate keys were loaded).
  bool unique_texts() const noexcept { return !doc_.load_options.allow_duplicate_keys; }

  // The chain of the first `count` segments of `path`, read again from the text first where it needs to be.
  std::variant<Chain, EditError> chain_to(const Path& path, std::size_t count);

  // Before the tree changes: when a node on the way has no range that a re-read would give it, or one inside
  // lines an earlier edit wrote anew, read the text now, while the tree still matches it.
  void prepare(const Chain& chain);

  TextLayout layout_near(const Chain& chain, std::size_t depth);

  // Where the entry or item at chain position `depth` stands, or why not.
  enum class Found { Yes, NoRange, Unfit };
  Found locate(const Chain& chain, std::size_t depth, Place& out);

  // Whether [range) lies inside, or cuts through, text an earlier edit wrote.
  bool crosses_edits(BaseRange range) { return state().cuts_edit(range); }

  // The deepest entry or item at or above `depth` whose lines can be written anew: first tried as found, then
  // once more after a rebase. Returns the chain position, or none when even the root has no place.
  std::optional<std::size_t> unit(const Chain& chain, std::size_t depth, Place& place);

  // Renders the entry or item at chain position `depth` (the root for 0) over `place`. The standalone comment
  // its lines would start with is left out where `comment_above`: it stands above them, and stays there.
  std::variant<std::string, EditError> render_unit(const Chain& chain, std::size_t depth, const Place& place,
                                                   bool comment_above = true);

  // Whether the standalone comment that the lines of the entry or item at chain position `depth` (the root for 0)
  // start with, if any, stands above `place` in the text; not where the text held it after a dash.
  bool leading_comment_above(const Chain& chain, std::size_t depth, const Place& place);

  // A new entry or item of the collection at chain position `depth`, as lines that go in at base offset `at`.
  std::variant<std::string, EditError> render_new(const Chain& chain, std::size_t depth, const Node* key,
                                                  const Node& value, std::size_t at, std::size_t column);

  // Before the node at chain position `depth` changes in place: while a transaction is open, keeps what it is
  // now, so that rolling the transaction back puts it back.
  void keep_for_undo(const Chain& chain, std::size_t depth);
  // The same for the key of the entry at chain position `depth`.
  void keep_key_for_undo(const Chain& chain, std::size_t depth);
  // Undo steps of this edit, kept only while a transaction is open; they reach the document if the edit succeeds.
  bool recording() const noexcept { return editing::recording(doc_); }
  void record(UndoStep step) {
    if (recording()) undo_.push_back(std::move(step));
  }
  void forget_undo() noexcept { undo_.clear(); }

  void add(Splice splice) { splices_.push_back(std::move(splice)); }
  void give_up() noexcept { give_up_ = true; }

  // The common end of a successful edit.
  void finish_edit();

  Document& doc() { return doc_; }

  // A mapping this edit writes with its merged entries as entries of its own, its merge entry gone (see
  // MergeEntriesBack).
  void write_merge_out(const Node* mapping) noexcept { merge_written_out_ = mapping; }
  const Node* merge_written_out() const noexcept { return merge_written_out_; }

 private:
  Document& doc_;
  std::vector<Splice> splices_;
  std::vector<UndoStep> undo_;
  bool give_up_ = false;
  bool rebased_ = false;
  const Node* merge_written_out_ = nullptr;
};

// Where new lines go at the end of a block collection that had `old_size` entries or items before the edit, and
// their column; none when the collection has no place of its own in the text (then the entry or item holding it
// is written anew).
std::optional<std::pair<std::size_t, std::size_t>> append_point(Editor& ed, const Node& collection,
                                                                 std::size_t old_size);

// The position of the node at chain position `depth`.
NodePosition position_of(const Chain& chain, std::size_t depth);

// Undo steps, built where an edit changes the tree.
UndoStep undo_restore(NodePosition at, Node old);
UndoStep undo_erase(NodePosition collection, std::size_t index);
UndoStep undo_reinsert(NodePosition collection, std::size_t index, Node key, Node value);

struct Unit {
  std::size_t depth;
  Place place;
};

// The entry or item at chain position `depth`, or the nearest one above it that has a place. Found before the
// tree changes; none (and splicing given up) when not even the root has one.
std::optional<Unit> find_unit(Editor& ed, const Chain& chain, std::size_t depth);

// Writes the unit anew from the changed tree.
void splice_at(Editor& ed, const Chain& chain, const std::optional<Unit>& unit, std::optional<EditError>& error);

void splice_unit(Editor& ed, const Chain& chain, std::size_t depth, std::optional<EditError>& error);

// Adds the lines of the mapping's new last entry (already in the tree) at the end of the mapping at chain
// position `depth`.
void splice_new_entry(Editor& ed, const Chain& chain, std::size_t depth, std::optional<EditError>& error);

// Removes the lines of the entry or item at chain position `depth` (still in the tree), with the comment lines
// above it; writes the holder anew where the lines cannot go alone. Returns whether the holder must be written
// anew once the tree has changed.
bool splice_removal(Editor& ed, const Chain& chain, std::size_t depth);

}  // namespace velmo::editing
