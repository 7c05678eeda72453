// The edits of a document as splices of whole lines of a base text.
//
// The base is the text the tree's source ranges point into. Edits never rebuild it: each one replaces, deletes
// or inserts a range of base bytes, and the pieces record the result (kept base ranges and owned new texts, in
// text order). A flush joins the pieces into the new text in one pass.
#pragma once

#include <cstddef>
#include <cstdint>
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
};

class SpliceState {
 public:
  explicit SpliceState(SharedText base);

  const SharedText& base() const noexcept { return base_; }
  std::string_view text() const noexcept { return base_.view(); }
  const LineIndex& lines();
  // The layout of the base text, measured once on demand by `measure`.
  const TextLayout& layout() const noexcept { return layout_; }
  bool layout_known() const noexcept { return layout_known_; }
  void set_layout(const TextLayout& layout) noexcept {
    layout_ = layout;
    layout_known_ = true;
  }

  // Records the splice, or returns false and changes nothing when it cannot be expressed over the pieces (a
  // range that cuts through the base range an earlier edit replaced).
  bool apply(Splice splice);
  // Whether [start, end) of the base lies inside, or cuts through, the base range that an earlier edit's text
  // stands for: its bytes are no longer in the current text as the tree's ranges describe them.
  bool cuts_edit(BaseRange range) const noexcept;
  // Set by a flush: the joined text became the base, and the tree's ranges still point into the one before.
  bool ranges_stale = false;

  bool edited() const noexcept { return pieces_.size() != 1 || pieces_[0].inserted; }

  // The current text.
  std::string join() const;
  // Makes `text` (the joined text) the new base with no edits.
  void rebase(SharedText text);

 private:
  struct Piece {
    bool inserted = false;
    bool appends = true;
    BaseRange range;   // kept bytes, or the base range an inserted text stands for
    BaseRange owner;   // inserted pieces of zero width: the collection that received them
    std::uint64_t serial = 0;
    std::string text;
  };
  bool insert(Splice& splice);
  bool replace(Splice& splice);
  // Where a new zero-width piece goes among those at the same offset.
  bool goes_before(const Piece& fresh, const Piece& existing) const noexcept;

  SharedText base_;
  std::optional<LineIndex> lines_;
  TextLayout layout_;
  bool layout_known_ = false;
  std::vector<Piece> pieces_;
  std::uint64_t serial_ = 0;
};

}  // namespace velmo::editing
