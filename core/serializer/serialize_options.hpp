#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace velmo {

class Node;

// How a flow collection stood over several lines of a text an edit writes into, so that it is written over
// several lines again: each entry on a line of its own at `entry_column` (the first one right after the opening
// bracket where `first_after_open`), and the closing bracket on a line of its own at `close_column`, or right
// after the last entry when `close_after_last`.
struct FlowLines {
  std::size_t entry_column = 0;
  std::size_t close_column = 0;
  bool first_after_open = false;
  bool close_after_last = false;
  bool trailing_comma = false;  // a comma after the last entry too
  // The indentation of the line the collection opened on: written on a line indented otherwise, the columns move
  // by as much, so that the lines stay inside the block they belong to.
  std::size_t line_indent = 0;
};
using FlowLayouts = std::unordered_map<const Node*, FlowLines>;

// A %TAG directive of the document being written: a handle ("!", "!!", "!name!") and the prefix it stands for.
struct TagDirective {
  std::string handle;
  std::string prefix;
  friend bool operator==(const TagDirective&, const TagDirective&) = default;
};
using TagDirectives = std::vector<TagDirective>;

// How the tree serializer lays out a document.
struct SerializeOptions {
  std::size_t indent_size = 2;      // body indentation of literal and folded scalars
  std::size_t indent_mapping = 2;   // extra indentation of a value written on the lines after its key
  std::size_t indent_sequence = 2;  // extra indentation of an item's content and of a compact mapping's entries
  std::size_t indent_offset = 0;    // indentation of the root node
  // The column, in characters, where the first line written starts (after text kept before it on its line):
  // the further lines of a comment on that line line up with its '#'.
  std::size_t first_line_column = 0;
  // Extra indentation of a block sequence written on the lines after its key (0: the dashes stay in the key's
  // column); kSameAsMapping takes indent_mapping.
  static constexpr std::size_t kSameAsMapping = static_cast<std::size_t>(-1);
  std::size_t indent_sequence_in_mapping = kSameAsMapping;
  std::size_t width = 80;           // fold width of plain values in bytes; 0 never folds
  std::size_t max_depth = 1000;     // nesting limit
  bool explicit_start = false;      // "---" line first
  bool explicit_end = false;        // "..." line last
  bool sort_keys = false;           // block mapping entries in key-text order
  // Literal and folded scalars keep their style; false writes them quoted (for lines that go in ahead of deeper
  // indented lines, which would read as a block scalar's body).
  bool block_scalars = true;
  // The node written last, when empty lines follow the written lines in a text an edit writes into: as a block
  // scalar it keeps no trailing line breaks with "+", which would take those lines in too (it is clipped where
  // that reads the same, else quoted). Not owned; none when null.
  const Node* last_before_empty_lines = nullptr;
  // Flow collections to write over several lines as they stood (not owned; none when null). Any other flow
  // collection goes on one line unless comments inside it need lines of their own.
  const FlowLayouts* flow_lines = nullptr;
  // The %TAG directives the written lines stand under (not owned; none when null): a tag whose prefix one of
  // them declares is written as a shorthand with its handle, and a local or standard tag whose handle one of them
  // takes for another prefix is written verbatim. A tag with no form that reads back fails the write.
  const TagDirectives* tag_directives = nullptr;

  // The options a caller gets when it gives only one indentation: all three indentations take it.
  static SerializeOptions with_indent(std::size_t indent) {
    SerializeOptions options;
    options.indent_size = options.indent_mapping = options.indent_sequence = indent;
    return options;
  }
};

struct SerializeError {
  enum class Kind : std::uint8_t { DepthLimit, Internal, UnwritableTag };
  Kind kind = Kind::DepthLimit;
  std::size_t max_depth = 0;  // DepthLimit
  std::string message;        // Internal; UnwritableTag: the tag as the tree holds it

  static SerializeError depth_limit(std::size_t limit) { return {Kind::DepthLimit, limit, {}}; }
  static SerializeError internal(std::string text) { return {Kind::Internal, 0, std::move(text)}; }
  static SerializeError unwritable_tag(std::string tag) { return {Kind::UnwritableTag, 0, std::move(tag)}; }

  // "max depth exceeded (max=N)", "unwritable-tag:" + the tag, or "internal-error: " + message.
  std::string display() const {
    if (kind == Kind::DepthLimit) return "max depth exceeded (max=" + std::to_string(max_depth) + ")";
    if (kind == Kind::UnwritableTag) return "unwritable-tag:" + message;
    return "internal-error: " + message;
  }
};

}  // namespace velmo
