// The edits of a document as splices of whole lines of a base text.
//
// The base is the text the tree's source ranges point into. Edits never rebuild it: each one replaces, deletes
// or inserts a range of base bytes, and the pieces record the result (kept base ranges and owned new texts, in
// text order). A flush joins the pieces into the new text in one pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editing/line_index.hpp"
#include "editing/text_layout.hpp"
#include "tree/shared_text.hpp"

namespace velmo::editing {

// A base range [start, end).
struct BaseRange {
  std::size_t start = 0;
  std::size_t end = 0;
  bool contains(BaseRange other) const noexcept { return start <= other.start && other.end <= end; }
  bool operator==(const BaseRange&) const = default;
};

// What one edit asks of the pieces. Offsets are base offsets.
struct Splice {
  enum class Kind : std::uint8_t { Replace, Delete, Insert };
  Kind kind = Kind::Replace;
  std::string text;       // Replace, Insert
  BaseRange range;        // Replace, Delete: the lines; Insert: empty, at the insertion point
  // Replace, Delete: the source range of the entry or item being replaced. Insert: the source range of the
  // collection that receives the new lines. Insertions made at the edge of a later replaced range go with it
  // only when they went into a collection inside it; otherwise they belong to a neighbour and stay.
  BaseRange owner;
  // Insert: whether the new lines come after what the receiving collection holds at that point (an appended
  // entry or item) or before the node that starts there (an item inserted at an index).
  bool appends = true;
  // Replace of a document's root: the collection an insertion went into may span exactly the replaced node.
  bool whole_node = false;
};

// A carriage return not followed by a line feed breaks a line too.
bool has_lone_carriage_return(std::string_view text);

class SpliceState {
 public:
  explicit SpliceState(SharedText base);

  const SharedText& base() const noexcept { return base_; }
  std::string_view text() const noexcept { return base_.view(); }
  const LineIndex& lines();
  // Whether the base holds a "?" anywhere (explicit keys need one), found once per base.
  bool may_hold_explicit_keys() {
    if (!question_mark_) question_mark_ = base_.view().find('?') != std::string_view::npos;
    return *question_mark_;
  }
  // Whether the base breaks lines at carriage returns alone (old Mac line ends), found once per base. Lines are
  // found by their line feeds, so edits of such a text write its document's lines anew.
  bool breaks_at_lone_carriage_returns() {
    if (!lone_carriage_return_) lone_carriage_return_ = has_lone_carriage_return(base_.view());
    return *lone_carriage_return_;
  }
  // The %TAG directives of document `stream_index` of the base (none in a text without "%TAG"), found once per
  // base: tags written into its lines stand under them.
  const TagDirectives& tag_directives(std::size_t stream_index);
  // The layout of the base text, measured once on demand by `measure`.
  const TextLayout& layout() const noexcept { return layout_; }
  bool layout_known() const noexcept { return layout_known_; }
  void set_layout(const TextLayout& layout) noexcept {
    layout_ = layout;
    layout_known_ = true;
  }

  // Takes what `other` has found out about the same base (its line index, layout, question marks), so that a
  // state restored from an earlier copy does not find it again.
  void adopt_findings(const SpliceState& other);

  // Records the splice, or returns false and changes nothing when it cannot be expressed over the pieces (a
  // range that cuts through the base range an earlier edit replaced).
  bool apply(Splice splice);
  // Whether [start, end) of the base lies inside, or cuts through, the base range that an earlier edit's text
  // stands for: its bytes are no longer in the current text as the tree's ranges describe them.
  // `root`: the range is a document root's own; any other range inside a root written anew is cut by it.
  bool cuts_edit(BaseRange range, bool root = false) const noexcept;
  // Whether an earlier edit wrote anything within [start, end) of the base.
  bool holds_edit(BaseRange range) const noexcept;
  // Whether lines an edit wrote end at `at` of the base, with their line break (lines inserted there, or lines
  // in place of those before).
  bool edit_ends_at(std::size_t at) const noexcept;
  // Set by a flush: the joined text became the base, and the tree's ranges still point into the one before
  // (`moved` says where their bytes went).
  bool ranges_stale = false;
  // Some nodes lost their ranges when they were moved: those an edit wrote, which reading the text again gives.
  bool ranges_partial = false;
  // Whether reading the current text again could give ranges to nodes that have none.
  bool reread_may_help() const noexcept { return edited() || ranges_partial; }

  bool edited() const noexcept { return pieces_.size() != 1 || pieces_[0].inserted; }

  // An edit that could not be written as splices of its own lines: the document's lines are written anew from
  // the tree at the next flush (`write_document_lines`), and edits until then change the tree only. The pieces
  // go: those lines will say everything they said.
  void rewrite_document();
  bool rewrites_document() const noexcept { return rewrites_document_; }

  // The current text, put together in one pass over the pieces.
  SharedText join() const;
  // Makes `text` (the joined text) the new base with no edits.
  void rebase(SharedText text);
  // The same after a flush: remembers where each base range went, for `moved`.
  void rebase_after_flush(SharedText text);
  // Where the bytes of `range` of the base before the last flush now are: none for a range that starts in
  // lines an edit wrote. A range that ends in such lines (a collection whose last entry was rewritten) ends
  // with them.
  std::optional<std::pair<std::size_t, std::size_t>> moved(std::size_t start, std::size_t end) const noexcept;
  void forget_moves() noexcept {
    moves_.clear();
    growths_.clear();
    fronts_.clear();
    old_base_ = SharedText();
  }

 private:
  struct Piece {
    bool inserted = false;
    bool appends = true;
    BaseRange range;   // kept bytes, or the base range an inserted text stands for
    BaseRange owner;   // inserted pieces of zero width: the collection that received them
    std::uint64_t serial = 0;
    std::string text;
    bool whole = false;  // replaces a document's root: every node inside it was written anew
  };
  bool insert(Splice& splice);
  bool replace(Splice& splice);
  // Where a new zero-width piece goes among those at the same offset.
  bool goes_before(const Piece& fresh, const Piece& existing) const noexcept;
  // `fresh` goes in right ahead of `later` at the end of the base: the line break `later` starts with moves to it.
  void move_leading_break(Piece& fresh, Piece& later) const;

  SharedText base_;
  // Shared between copies (a transaction keeps one): it depends only on the base.
  std::shared_ptr<const LineIndex> lines_;
  std::optional<bool> question_mark_;
  std::optional<bool> lone_carriage_return_;
  std::optional<std::pair<std::size_t, TagDirectives>> directives_;  // for the document index it holds
  TextLayout layout_;
  bool layout_known_ = false;
  bool rewrites_document_ = false;
  std::vector<Piece> pieces_;
  std::uint64_t serial_ = 0;
  struct Move {
    std::size_t old_start, old_end, new_start, new_size;
    bool kept;
  };
  std::vector<Move> moves_;  // the pieces before the last flush, without zero-width ones, in order
  // Lines appended to a collection before the last flush: the collection's old range and where the new lines
  // end in the joined text, ordered by the old range's end. The collection, and each node that ends with it,
  // now ends with them.
  struct Growth {
    std::size_t owner_start, owner_end, new_end;
  };
  std::vector<Growth> growths_;
  // Where lines went in ahead of an item before the last flush (line starts of the old base, ascending), and that
  // base: a node starting on such a line no longer starts where its range says.
  std::vector<std::size_t> fronts_;
  SharedText old_base_;
};

}  // namespace velmo::editing
