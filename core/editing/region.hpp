// Where entries, items and whole documents stand in the base text, as whole lines an edit can replace.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "editing/line_index.hpp"
#include "editing/splice_state.hpp"
#include "tree/node.hpp"

namespace velmo::editing {

// The lines of one mapping entry or sequence item (or of a document's root node).
//
// An entry or item may begin after other text on its first line: the dash of the item holding its mapping
// ("- name: x"), the dashes of enclosing items ("- - a"), or a byte-order mark. That text is kept as it is and
// the new lines are written at the same column, so the new first line takes its place.
struct Place {
  BaseRange lines;          // from the start of the first line to the start of the line after the last
  std::size_t column = 0;   // the entry's or item's column in its first line
  std::size_t prefix = 0;   // bytes of the first line before the entry or item, kept when it is rewritten
  BaseRange node;           // the entry's or item's own bytes
  bool after_indicator = false;  // the first line holds the dash of an enclosing item before it
};

class Regions {
 public:
  explicit Regions(SpliceState& state)
      : text_(state.text()),
        lines_(state.lines()),
        may_hold_explicit_keys_(state.may_hold_explicit_keys()) {}

  // Entry `index` of a block mapping; none when a part of it has no place in the base text or it shares its
  // lines with text that is not the entry's.
  std::optional<Place> entry(const Node& mapping, std::size_t index) const;
  // Item `index` of a block sequence, from its dash.
  std::optional<Place> item(const Node& sequence, std::size_t index) const;
  // The root node's lines, within its own document of the stream.
  std::optional<Place> root(const Node& root) const;
  // The lines of a root read from this text, from its anchor and tag on, with the lines of spaces after it:
  // a document's own lines, which an edit that cannot be spliced writes anew, keeping what stands around them
  // (other documents, markers, directives, comments above, a byte-order mark). None when the root has no range
  // (a text of comments only).
  std::optional<Place> document(const Node& root) const;

  // The start of the line after the one holding the last byte of [start, end).
  std::size_t after_lines(std::size_t start, std::size_t end) const noexcept {
    return lines_.next_line_start(end > start ? end - 1 : start);
  }
  // `at` (a line start) moved down over the lines that hold only spaces or tabs: after a block scalar they are
  // its trailing lines, and kept behind new lines that end with one they could become its content.
  std::size_t over_space_lines(std::size_t at) const noexcept;
  // The same over empty lines too: after a block scalar kept with "+", all of them are its text.
  std::size_t over_blank_lines(std::size_t at) const noexcept;
  // Whether the lines from `at` (a line start) begin, after empty lines, with a comment line or a line of blanks
  // indented deeper than `column`, or a line of blanks holding a tab: after lines written at `column` that end with
  // a block scalar, such a line would read as that scalar's body (or be refused there).
  bool deeper_line_at(std::size_t at, std::size_t column) const noexcept;
  // Whether the line starting at `at` is empty or holds only blanks: after lines that end with a block scalar
  // kept with "+", it would read as that scalar's.
  bool empty_line_at(std::size_t at) const noexcept;
  // `start` moved up over the comment lines directly above it (a blank line ends the climb), leaving the lines
  // that continue an inline comment of the line above them (see over_comment_continuation).
  std::size_t extend_over_comment_lines(std::size_t start) const noexcept;
  // `lines_end` (the start of the line after a node ending at `end`) moved down over the comment lines that
  // continue the inline comment after the node, if any: lines right below it with their '#' in its column,
  // which read as further lines of that comment.
  std::size_t over_comment_continuation(std::size_t end, std::size_t lines_end) const noexcept;
  // Whether a comment line with this text (the comment without its '#', trimmed) stands among the comment, blank,
  // directive and document marker lines above the line starting at `start`: where a document's root takes the
  // comment from when the text is read.
  bool comment_above(std::size_t start, std::string_view text) const noexcept;
  // The column of `offset` in its line, in bytes.
  std::size_t column_of(std::size_t offset) const noexcept { return offset - line_start(offset); }
  std::size_t line_start(std::size_t offset) const noexcept;
  // Whether the text's lines end with CR LF.
  bool crlf() const noexcept;
  // The first byte of a root's anchor and tag, which may stand on lines above its content ("--- !t", "&a").
  std::size_t root_properties_start(std::size_t start) const noexcept;

 private:
  // Bytes from `end` to the end of its line hold nothing but blanks and a comment.
  bool line_rest_is_blank(std::size_t end) const noexcept;
  // The first byte of `node` including its anchor and tag written before it on the same line.
  std::size_t with_properties(const Node& node, std::size_t start) const noexcept;
  // Whether [line start, at) holds only blanks and "- " indicators (after a byte-order mark at the very start).
  bool plain_prefix(std::size_t line_start, std::size_t at) const noexcept;
  std::optional<Place> place(std::size_t first, std::size_t end) const;


  // Whether the key starting at `start` is written after a "?" indicator.
  bool explicit_key(std::size_t start) const noexcept;
  // From `start` back over blanks, line breaks, comments and property words ("&a", "!t"): where the climb stopped
  // (just after the text before them), and the first byte of the earliest property passed (`start` if none).
  struct Climb {
    std::size_t stop;
    std::size_t first_property;
  };
  Climb climb_over_properties(std::size_t start) const noexcept;

  std::string_view text_;
  const LineIndex& lines_;
  bool may_hold_explicit_keys_;
};

}  // namespace velmo::editing
