/*
 * Records how each flow collection that spans several lines was laid out in the base text.
 * find_flow_lines walks a node and everything inside it and hands each flow collection to
 * lines_of. lines_of reads the bracket, entry and line positions through Regions, using
 * entry_start, last_end and comma_between for byte offsets. Its result is stored per node in
 * FlowLayouts.
 */
#include "editing/flow_lines.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace velmo::editing {

namespace {

// Where an entry or item starts in the base text: its key's first byte for a mapping entry.
std::optional<std::size_t> entry_start(const Node& collection, std::size_t index) {
  const Node& first = collection.is_mapping() ? collection.pairs()[index].key() : collection.items()[index];
  const auto range = first.source_range();
  if (!range) return std::nullopt;
  return range->start;
}

// Where the last entry or item ends in the base text.
std::optional<std::size_t> last_end(const Node& collection) {
  // Callers pass a non-empty collection; lines_of checks size() before this is reached.
  const std::size_t last = collection.size() - 1;
  const Node& node = collection.is_mapping() ? collection.pairs()[last].value() : collection.items()[last];
  const auto range = node.source_range();
  // A missing or empty range gives none, and the trailing comma then stays unrecorded.
  if (!range || range->end <= range->start) return std::nullopt;
  return range->end;
}

// Whether [from, to) holds a comma outside comments.
bool comma_between(std::string_view base, std::size_t from, std::size_t to) {
  // A '#' hides the rest of its line, so a comma inside a comment does not count.
  bool in_comment = false;
  for (std::size_t i = from; i < to && i < base.size(); ++i) {
    const char c = base[i];
    if (c == '\n') in_comment = false;
    if (in_comment) continue;
    if (c == '#') in_comment = true;
    if (c == ',') return true;
  }
  return false;
}

std::optional<FlowLines> lines_of(const Node& collection, const Regions& regions, std::string_view base) {
  const auto range = collection.source_range();
  // No layout is recorded without a usable range, or for an empty collection.
  if (!range || range->end <= range->start || range->end > base.size() || collection.size() == 0) {
    return std::nullopt;
  }
  const std::size_t open = range->start;
  const std::size_t close = range->end - 1;
  const char bracket = collection.is_sequence() ? ']' : '}';
  // A collection whose brackets share one line keeps no layout: only multi-line ones are recorded.
  if (base[close] != bracket || regions.line_start(open) == regions.line_start(close)) return std::nullopt;
  const auto first = entry_start(collection, 0);
  if (!first || *first <= open || *first >= close) return std::nullopt;
  FlowLines lines;
  lines.first_after_open = regions.line_start(*first) == regions.line_start(open);
  lines.entry_column = regions.column_of(*first);
  if (lines.first_after_open) {
    // Later entries line up where the second one stands, if it has a line of its own.
    if (collection.size() < 2) return std::nullopt;
    const auto second = entry_start(collection, 1);
    if (!second || regions.line_start(*second) == regions.line_start(*first)) return std::nullopt;
    lines.entry_column = regions.column_of(*second);
  }
  const std::size_t close_line = regions.line_start(close);
  // Anything but spaces before the closing bracket on its line means it follows the last entry, as
  // in "  c]". It then takes the entry column.
  lines.close_after_last = base.substr(close_line, close - close_line).find_first_not_of(' ') != std::string_view::npos;
  lines.close_column = lines.close_after_last ? lines.entry_column : regions.column_of(close);
  if (const auto end = last_end(collection)) lines.trailing_comma = comma_between(base, *end, close);
  const std::string_view open_line = base.substr(regions.line_start(open), open - regions.line_start(open));
  // An opening line of spaces only gives npos, which min turns into the line's length. For
  // example, "    [" gives 4.
  lines.line_indent = std::min(open_line.find_first_not_of(' '), open_line.size());
  return lines;
}

}  // namespace

void find_flow_lines(const Node& node, const Regions& regions, std::string_view base, FlowLayouts& out) {
  std::vector<const Node*> stack{&node};
  while (!stack.empty()) {
    const Node& n = *stack.back();
    stack.pop_back();
    if (n.is_alias()) continue;
    if (n.is_collection() && n.flow_style()) {
      if (const auto lines = lines_of(n, regions, base)) out.emplace(&n, *lines);
    }
    // Children are pushed whether or not this node was recorded, so nested flow collections get
    // layouts of their own.
    for (std::size_t i = 0; i < n.child_slots(); ++i) stack.push_back(&n.child_slot(i));
  }
}

}  // namespace velmo::editing
