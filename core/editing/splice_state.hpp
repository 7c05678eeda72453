// The edits of a document as splices of whole lines of a base text.
//
// The base is the text the tree's source ranges point into. Edits never rebuild it: each one replaces, deletes
// or inserts a range of base bytes, and the pieces record the result (kept base ranges and owned new texts, in
// text order). A flush joins the pieces into the new text in one pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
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
  // Insert ahead of a node: before the lines inserted ahead of it earlier (an item inserted at an index that
  // such lines hold), not after them.
  bool first = false;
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
  // Whether the base holds a "<<" anywhere (merge entries need one), found once per base.
  bool may_hold_merges() {
    if (!merge_key_) merge_key_ = base_.view().find("<<") != std::string_view::npos;
    return *merge_key_;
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
  // How many times lines were inserted ahead of the node that starts at `at` (and are still there).
  std::size_t inserted_ahead(std::size_t at) const noexcept {
    const auto it = ahead_counts_.find(at);
    return it == ahead_counts_.end() ? 0 : it->second;
  }
  // Whether lines an earlier edit wrote anew start at `line_start` with the bytes of the base up to `start` (on
  // the same line), followed by content rather than a comment: the node that starts at `start` still does.
  bool rewritten_keeping(std::size_t line_start, std::size_t start) const noexcept;
  // Whether the lines an earlier edit wrote anew over the byte at `offset` of the base begin with a comment line
  // (one written ahead of the node they hold, which the base does not show there).
  bool rewritten_with_comment_ahead(std::size_t offset) const noexcept;
  // Whether [start, end) of the base is exactly the lines one earlier edit wrote anew.
  bool rewritten(BaseRange range) const noexcept;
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

  bool edited() const noexcept { return edited_; }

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
  // The edits are kept apart from the base bytes they leave alone, in two ordered indexes, so that an edit costs
  // logarithmic time in the number of edits before it: `spans_` holds the edits of non-empty base ranges
  // (replaced lines, and deleted ones, which write nothing), disjoint and keyed by their start; `points_` holds the
  // lines inserted at one base offset. The kept pieces are the base bytes between them.
  struct Span {
    std::size_t end = 0;
    bool deleted = false;
    bool whole = false;  // replaces a document's root: every node inside it was written anew
    BaseRange owner;
    std::string text;
  };
  // Among lines inserted at one offset: a replacement of an empty range first, then lines appended to
  // collections (the deeper collection first, then in the order made), then lines inserted ahead of the node that
  // starts there, in the order made.
  struct PointKey {
    std::size_t at = 0;
    std::uint8_t rank = 0;
    // Appends: the complement of the receiving collection's start. Lines inserted ahead of a node: their order,
    // kAhead unless placed before those inserted there earlier.
    std::size_t deeper = 0;
    std::uint64_t serial = 0;
    auto operator<=>(const PointKey&) const = default;
  };
  struct Point {
    bool appends = true;
    bool replaces = false;  // a replacement of an empty range (it never cuts through anything)
    BaseRange owner;
    std::string text;
  };
  using Spans = std::map<std::size_t, Span>;
  using Points = std::map<PointKey, Point>;
  static constexpr std::size_t kAhead = std::size_t{1} << 62;
  void erase_point(Points::iterator& it);

  bool insert(Splice& splice);
  bool replace(Splice& splice);
  // The span whose base range holds the byte at `offset`, or none.
  Spans::const_iterator span_at(std::size_t offset) const noexcept;
  Spans::iterator span_at(std::size_t offset) noexcept;
  void erase_span(Spans::iterator it);
  void add_span(std::size_t start, Span span);
  // Calls `piece(base_start, base_end, inserted, point, text)` for every piece of the current text, in order:
  // kept base ranges, then the edits' texts (`point` for lines inserted at one offset).
  template <typename F>
  void for_each_piece(F&& piece) const;

  SharedText base_;
  // Shared between copies (a transaction keeps one): it depends only on the base.
  std::shared_ptr<const LineIndex> lines_;
  std::optional<bool> question_mark_;
  std::optional<bool> merge_key_;
  std::optional<bool> lone_carriage_return_;
  std::optional<std::pair<std::size_t, TagDirectives>> directives_;  // for the document index it holds
  TextLayout layout_;
  bool layout_known_ = false;
  bool rewrites_document_ = false;
  Spans spans_;
  Points points_;
  // The starts of the spans that replace a document's root: few, and any range they overlap cuts through them.
  std::set<std::size_t> whole_spans_;
  std::map<std::size_t, std::size_t> ahead_counts_;  // lines inserted ahead of a node, by offset
  bool edited_ = false;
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
